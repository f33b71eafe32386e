/*
 * Draws a square button whose whole face is one glyph: a translucent white plate while hovered or
 * pressed, the icon over it, and the focus ring last. The setters store a value and schedule a
 * repaint, and paintEvent reads the current state afresh.
 */
#include "widgets/icon_button.h"

#include "theme/palette.h"
#include "widgets/icon.h"

#include <QPainter>

namespace kelvor {

namespace {
constexpr int kPadding = 6;
constexpr double kRadius = 8.0;
}  // namespace

IconButton::IconButton(const QString& iconName, const QString& hoverHint, QWidget* parent)
    : PaintedButton(parent), m_iconName(iconName), m_iconColour(palette::secondaryText) {
    setObjectName(QStringLiteral("iconButton"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setHoverHint(hoverHint);
}

void IconButton::setIconName(const QString& iconName) {
    m_iconName = iconName;
    update();
}

void IconButton::setIconColour(const QColor& colour) {
    m_iconColour = colour;
    update();
}

void IconButton::setIconPixelSize(int pixelSize) {
    m_iconPixelSize = pixelSize;
    // The glyph size decides the button's side, so the layout must ask for the size hint again; a
    // repaint alone would leave the old square.
    updateGeometry();
    update();
}

void IconButton::setHoverHint(const QString& hint) {
    setToolTip(hint);
    setAccessibleName(hint);
}

QSize IconButton::sizeHint() const {
    // With the initial glyph size of 20 the side is 20 + 2 * 6 = 32.
    const int side = m_iconPixelSize + 2 * kPadding;
    return {side, side};
}

void IconButton::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = rect();
    if (isEnabled() && (hovered() || isDown())) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette::withOpacity(palette::white, isDown() ? 0.14 : 0.08));
        painter.drawRoundedRect(area, kRadius, kRadius);
    }
    const QColor colour = isEnabled() ? m_iconColour : palette::withOpacity(m_iconColour, 0.4);
    Icon::paint(painter, area, m_iconName, colour, m_iconPixelSize);
    if (showsFocusRing()) {
        paintFocusRing(painter, area, kRadius);
    }
}

}  // namespace kelvor
