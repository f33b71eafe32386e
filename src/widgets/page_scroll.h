#pragma once

class QScrollArea;
class QWidget;

namespace kelvor {

// Puts the page into the scroll area as one piece that scrolls up and down: no frame, the page
// as wide as the viewport, and whatever lies behind showing through. Only a page that cannot be
// as narrow as the viewport scrolls sideways, so nothing on it is ever out of reach.
void setScrolledPage(QScrollArea* scroll, QWidget* page);

}  // namespace kelvor
