#pragma once

class QScrollArea;
class QWidget;

namespace kelvor {

// Puts the page into the scroll area as one piece that scrolls only up and down: no frame, no
// horizontal bar, the page as wide as the viewport, and whatever lies behind showing through.
void setScrolledPage(QScrollArea* scroll, QWidget* page);

}  // namespace kelvor
