/*
 * Draws a pill through one of two looks and lays the button's state over it: half opacity when
 * disabled, a white tint when hovered or pressed, and a focus ring. The size allows for both
 * looks, so checking a chip does not shift its neighbours.
 */
#include "widgets/chip_button.h"

#include "theme/palette.h"

#include <QPainter>

namespace kelvor {

// Both looks start out equal; setLook() later changes only the unchecked one.
ChipButton::ChipButton(const QString& text, const PillLook& look, QWidget* parent)
    : PaintedButton(parent), m_look(look), m_checkedLook(look) {
    setObjectName(QStringLiteral("chipButton"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setText(text);
}

void ChipButton::setLook(const PillLook& look) {
    m_look = look;
    updateGeometry();
    update();
}

void ChipButton::setCheckedLook(const PillLook& look) {
    m_checkedLook = look;
    updateGeometry();
    update();
}

const PillLook& ChipButton::currentLook() const {
    return isCheckable() && isChecked() ? m_checkedLook : m_look;
}

QSize ChipButton::sizeHint() const {
    // Looks needing 80 x 28 and 84 x 26 give 84 x 28.
    return m_look.sizeFor(text()).expandedTo(m_checkedLook.sizeFor(text()));
}

void ChipButton::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) {
        painter.setOpacity(0.5);
    }
    const PillLook& look = currentLook();
    look.paint(painter, rect(), text());
    if (isEnabled() && (hovered() || isDown())) {
        // A negative radius stands for fully round ends: a chip 28 pixels high gets 14, so the
        // tint follows the pill's shape.
        const double radius = look.radius < 0 ? height() / 2.0 : look.radius;
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette::withOpacity(palette::white, isDown() ? 0.12 : 0.06));
        painter.drawRoundedRect(QRectF(rect()), radius, radius);
    }
    if (showsFocusRing()) {
        paintFocusRing(painter, rect(), look.radius < 0 ? height() / 2.0 : look.radius);
    }
}

}  // namespace kelvor
