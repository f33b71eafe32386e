#pragma once

#include "widgets/pill_look.h"

#include <QColor>
#include <QList>
#include <QString>

class QLineEdit;
class QVBoxLayout;
class QWidget;

namespace kelvor {

class Card;

// The top of a section: its title over a wrapping subtitle on the left, and the section's own
// controls (selectors, badges, actions) at the right, or below the title when the section is too
// narrow for both. A subtitle that changes is found again by subtitleName.
QWidget* makeSectionHeading(const QString& title, const QString& subtitle,
                            const QList<QWidget*>& controls = {}, const QString& subtitleName = {});

// Fills the section with the page, scrolling vertically as one piece: no frame, no horizontal
// bar, the window's background showing through.
void setScrollingPage(QWidget* section, QWidget* page, const QString& scrollObjectName);

// A new page named pageName, scrolling in the section as above, with the screens' margins;
// returns its column, which the section fills top to bottom.
QVBoxLayout* makeScrollingPage(QWidget* section, const QString& pageName);

// The devices' search: a rounded card with the search glyph and a frameless field hinted
// "Search devices...", named fieldName. The caller sizes the card and sets its ground and margins.
struct SearchBox {
    Card* box;
    QLineEdit* field;
};
SearchBox makeSearchBox(const QString& fieldName, QWidget* parent);

// A filter chip or sub-tab: filled with primary blue and lettered white in bold while selected,
// else lettered in secondary text on the idle ground, outlined when an idle border is given.
PillLook selectableLook(bool selected, const QColor& idleBackground, const QColor& idleBorder = {});

}  // namespace kelvor
