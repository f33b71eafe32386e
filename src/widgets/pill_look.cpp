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
    return look.pixelSize + 4;
}
}  // namespace

QFont PillLook::font() const {
    return monospace ? Fonts::monospace(pixelSize, weight) : Fonts::ui(pixelSize, weight);
}

QSize PillLook::sizeFor(const QString& text) const {
    const QFontMetrics metrics(font());
    int width = 2 * kHorizontalPadding + metrics.horizontalAdvance(text);
    int contentHeight = metrics.height();
    if (dotColour.isValid()) {
        width += kDotDiameter + kGap;
    }
    if (!iconName.isEmpty()) {
        width += iconSide(*this) + (text.isEmpty() ? 0 : kGap);
        contentHeight = std::max(contentHeight, iconSide(*this));
    }
    return {width, contentHeight + 2 * kVerticalPadding};
}

void PillLook::paint(QPainter& painter, const QRectF& rectangle, const QString& text) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double cornerRadius = radius < 0 ? rectangle.height() / 2.0 : radius;
    painter.setBrush(background.isValid() ? background : palette::withOpacity(textColour, kDefaultTint));
    painter.setPen(borderColour.isValid() ? QPen(borderColour, 1.0) : QPen(Qt::NoPen));
    painter.drawRoundedRect(rectangle.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);

    // Content is centred as a block, so a pill wider than its text stays balanced.
    const QSize natural = sizeFor(text);
    double x =
        rectangle.left() + std::max(0.0, (rectangle.width() - natural.width()) / 2.0) + kHorizontalPadding;
    const double centreY = rectangle.center().y();
    painter.setPen(Qt::NoPen);
    if (dotColour.isValid()) {
        painter.setBrush(dotColour);
        painter.drawEllipse(QRectF(x, centreY - kDotDiameter / 2.0, kDotDiameter, kDotDiameter));
        x += kDotDiameter + kGap;
    }
    if (!iconName.isEmpty()) {
        const int side = iconSide(*this);
        Icon::paint(painter, QRectF(x, centreY - side / 2.0, side, side), iconName,
                    iconColour.isValid() ? iconColour : textColour, pixelSize + 2);
        x += side + kGap;
    }
    painter.setFont(font());
    painter.setPen(textColour);
    const QRectF textArea(x, rectangle.top(), rectangle.right() - x - kHorizontalPadding, rectangle.height());
    // A pill squeezed below its natural width cuts its text rather than spilling out of its frame.
    const QString shown = QFontMetrics(font()).elidedText(text, Qt::ElideRight, qFloor(textArea.width()));
    painter.drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter, shown);
    painter.restore();
}

}  // namespace kelvor
