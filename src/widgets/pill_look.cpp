/*
 * Measures and paints a row made of an optional dot, a text and an optional icon before or after
 * it. sizeFor() gives the natural size, contentLeft() centres the row by it, textArea() takes what
 * dot and icon leave over, and elidedTo() cuts the text to that. shownText() and paint() go
 * through the same steps, so the reported text is the one drawn. A change to the spacing has to be
 * made in measuring, placing and painting alike.
 */
#include "widgets/pill_look.h"

#include "theme/fonts.h"
#include "widgets/icon.h"

#include <QFontMetrics>
#include <QPainter>
#include <QtMath>

#include <algorithm>

namespace kelvor {

namespace {
constexpr int kHorizontalPadding = 10;
constexpr int kVerticalPadding = 4;
constexpr int kDotDiameter = 6;
constexpr int kGap = 6;
constexpr double kDefaultTint = 0.12;

int iconSide(const PillLook& look) {
    // The glyph is painted at pixelSize + 2, so this square leaves one pixel around it.
    return look.pixelSize + 4;
}
}  // namespace

QFont PillLook::font() const {
    return monospace ? Fonts::monospace(pixelSize, weight) : Fonts::ui(pixelSize, weight);
}

QSize PillLook::sizeFor(const QString& text) const {
    const QFontMetricsF metrics(font());
    // Rounded up: a width rounded down cuts the text the pill was measured for.
    int width = 2 * kHorizontalPadding + qCeil(metrics.horizontalAdvance(text));
    int contentHeight = qCeil(metrics.height());
    if (dotColour.isValid()) {
        width += kDotDiameter + kGap;
    }
    if (!iconName.isEmpty()) {
        // An icon without text needs no gap: at a pixelSize of 12 and without a dot, the width is
        // 2 * 10 + 16 = 36.
        width += iconSide(*this) + (text.isEmpty() ? 0 : kGap);
        contentHeight = std::max(contentHeight, iconSide(*this));
    }
    return {width, contentHeight + 2 * kVerticalPadding};
}

// A rectangle 100 wide around a natural width of 80 starts its content at 10 + 10 = 20. In one
// that is too narrow the offset stays at 0, so the content begins at the padding and the text
// loses its end.
double PillLook::contentLeft(const QRectF& rectangle, const QString& text) const {
    // Content is centred as a block, so a pill wider than its text stays balanced.
    return rectangle.left() + std::max(0.0, (rectangle.width() - sizeFor(text).width()) / 2.0) +
           kHorizontalPadding;
}

QRectF PillLook::textArea(const QRectF& rectangle, double left) const {
    double x = left;
    if (dotColour.isValid()) {
        x += kDotDiameter + kGap;
    }
    const bool hasIcon = !iconName.isEmpty();
    if (hasIcon && !iconAfterText) {
        x += iconSide(*this) + kGap;
    }
    // Room for an icon after the text is held back here, so that a cut text cannot run under it.
    const double trailing = hasIcon && iconAfterText ? iconSide(*this) + kGap : 0.0;
    return {x, rectangle.top(), rectangle.right() - x - kHorizontalPadding - trailing, rectangle.height()};
}

QString PillLook::shownText(const QRectF& rectangle, const QString& text) const {
    return elidedTo(textArea(rectangle, contentLeft(rectangle, text)), text);
}

QString PillLook::elidedTo(const QRectF& area, const QString& text) const {
    // A pill squeezed below its natural width cuts its text rather than spilling out of its frame.
    return QFontMetricsF(font()).elidedText(text, Qt::ElideRight, area.width());
}

void PillLook::paint(QPainter& painter, const QRectF& rectangle, const QString& text) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // A negative radius asks for fully round ends: a height of 24 gives a radius of 12.
    const double cornerRadius = radius < 0 ? rectangle.height() / 2.0 : radius;
    painter.setBrush(background.isValid() ? background : palette::withOpacity(textColour, kDefaultTint));
    painter.setPen(borderColour.isValid() ? QPen(borderColour, 1.0) : QPen(Qt::NoPen));
    // Half a pixel inwards, the one-pixel border falls on whole pixels and stays within the
    // rectangle.
    painter.drawRoundedRect(rectangle.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);

    const double left = contentLeft(rectangle, text);
    double x = left;
    const double centreY = rectangle.center().y();
    painter.setPen(Qt::NoPen);
    if (dotColour.isValid()) {
        painter.setBrush(dotColour);
        painter.drawEllipse(QRectF(x, centreY - kDotDiameter / 2.0, kDotDiameter, kDotDiameter));
        x += kDotDiameter + kGap;
    }
    const int side = iconSide(*this);
    const auto paintIcon = [&](double left) {
        Icon::paint(painter, QRectF(left, centreY - side / 2.0, side, side), iconName,
                    iconColour.isValid() ? iconColour : textColour, pixelSize + 2);
    };
    const bool hasIcon = !iconName.isEmpty();
    if (hasIcon && !iconAfterText) {
        paintIcon(x);
    }
    painter.setFont(font());
    painter.setPen(textColour);
    const QRectF area = textArea(rectangle, left);
    const QString shown = elidedTo(area, text);
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter, shown);
    if (hasIcon && iconAfterText) {
        // Placed by the width of the text as drawn, cut or not: the text area may be wider than
        // the text, and its right edge would leave the icon adrift.
        paintIcon(area.left() + QFontMetricsF(font()).horizontalAdvance(shown) + kGap);
    }
    painter.restore();
}

}  // namespace kelvor
