/*
 * Paints one navigation entry and reports the sizes a layout needs for it. Nothing here selects an
 * entry on a click: the owner calls setSelected(), and paintEvent() turns the selected and hover
 * states into colours. The size hint and the painting share their constants and font, so an entry
 * at its hinted width leaves the label exactly its own width.
 */
#include "screens/nav_item.h"

#include "theme/fonts.h"
#include "theme/palette.h"
#include "widgets/icon.h"

#include <QPainter>
#include <QPainterPath>

namespace kelvor {

namespace {
constexpr int kHeight = 44;
constexpr int kIconSize = 20;
constexpr int kPadding = 14;
constexpr int kGap = 12;
constexpr double kRadius = 10.0;
}  // namespace

NavItem::NavItem(int index, const QString& iconName, const QString& label, QWidget* parent)
    : PaintedButton(parent), m_index(index), m_iconName(iconName) {
    setText(label);
    setObjectName(QStringLiteral("navItem%1").arg(index));
    setFont(Fonts::ui(14, QFont::Medium));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void NavItem::setSelected(bool selected) {
    if (m_selected == selected) {
        return;
    }
    m_selected = selected;
    // The painted selection is colour alone, so this description carries it to screen readers.
    setAccessibleDescription(selected ? QStringLiteral("selected") : QString());
    update();
}

QSize NavItem::sizeHint() const {
    return {kPadding * 2 + kIconSize + kGap + fontMetrics().horizontalAdvance(text()), kHeight};
}

// Room for the icon and its padding only, 2 * 14 + 20 = 48 pixels; a narrower column costs the
// label, not the icon.
QSize NavItem::minimumSizeHint() const {
    return {kPadding * 2 + kIconSize, kHeight};
}

void NavItem::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (m_selected) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette::selectedEntry);
        painter.drawRoundedRect(box, kRadius, kRadius);
    } else if (hovered()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette::withOpacity(palette::selectedEntry, 0.18));
        painter.drawRoundedRect(box, kRadius, kRadius);
    }
    const QColor foreground = m_selected ? palette::white : palette::secondaryText;
    const QRectF iconRect(kPadding, (height() - kIconSize) / 2.0, kIconSize, kIconSize);
    Icon::paint(painter, iconRect, m_iconName, foreground, kIconSize);

    // In an entry 200 pixels wide the text starts at 14 + 20 + 12 = 46 and has 200 - 46 - 14 = 140
    // pixels before it is elided.
    const int textLeft = kPadding + kIconSize + kGap;
    const QRect textRect(textLeft, 0, width() - textLeft - kPadding, height());
    painter.setPen(foreground);
    painter.setFont(font());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                     fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width()));
    if (showsFocusRing()) {
        paintFocusRing(painter, box, kRadius);
    }
}

}  // namespace kelvor
