#pragma once

#include "theme/palette.h"

#include <QColor>
#include <QFont>
#include <QString>

class QPainter;

namespace kelvor {

// How a pill, badge or chip looks: a small rounded label with an optional leading dot or icon.
// Shared by the static Pill and the clickable ChipButton so both measure and paint alike.
// Every field has a default: {.textColour = palette::onlineGreen, .dotColour = palette::onlineGreen}.
struct PillLook {
    QColor textColour = palette::accentCyan;
    // Invalid: the text colour at 12 % opacity.
    QColor background{};
    // Invalid: no frame.
    QColor borderColour{};
    // Invalid: no dot.
    QColor dotColour{};
    // Empty: no icon.
    QString iconName{};
    // Invalid: the text colour.
    QColor iconColour{};
    // The icon follows the text ("Send" and an arrow) rather than leading it.
    bool iconAfterText = false;
    bool monospace = false;
    int pixelSize = 12;
    QFont::Weight weight = QFont::DemiBold;
    // Negative: fully rounded ends.
    double radius = -1.0;

    QFont font() const;
    QSize sizeFor(const QString& text) const;
    void paint(QPainter& painter, const QRectF& rectangle, const QString& text) const;
    // The text as painted in the rectangle: whole when it fits, else cut with an ellipsis.
    QString shownText(const QRectF& rectangle, const QString& text) const;

private:
    // Where the dot, icon or text begins: the one place that measures the text.
    double contentLeft(const QRectF& rectangle, const QString& text) const;
    // The text's room, from the content's left past the dot and a leading icon.
    QRectF textArea(const QRectF& rectangle, double left) const;
    QString elidedTo(const QRectF& area, const QString& text) const;
};

}  // namespace kelvor
