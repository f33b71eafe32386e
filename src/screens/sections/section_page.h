#pragma once

#include "widgets/pill_look.h"

#include <QColor>
#include <QString>

class QVBoxLayout;
class QWidget;

namespace kelvor {

// Fills `section` with one vertically scrolling page and returns the page's column, laid out
// with the screens' margins; the section's content goes into it, top to bottom.
QVBoxLayout* makeScrollingPage(QWidget* section, const QString& pageName);

// A screen's heading: the title in white bold over its caption in muted text, and an optional
// action at the right end.
struct SectionHeading {
    QString title;
    QString caption;
    // Names the caption for whoever reads it back.
    QString captionName{};
    QWidget* action = nullptr;
};
QWidget* makeSectionHeading(const SectionHeading& heading, QWidget* parent);

// A filter chip or sub-tab: filled with primary blue and lettered white in bold while selected,
// else lettered in secondary text on the idle ground, outlined when an idle border is given.
PillLook selectableLook(bool selected, const QColor& idleBackground, const QColor& idleBorder = {});

}  // namespace kelvor
