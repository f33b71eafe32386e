/*
 * Paints a button with an icon and label above a caption, and keeps its selection in the base
 * button's checked flag, which isSelected, setSelected and paintEvent share. sizeHint and
 * paintEvent take their fonts from labelFont and captionFont, so the measured and the painted text
 * stay in step when a font changes. In paintEvent the label is elided first and then measured
 * again, because the icon and the shown text are centred as one block.
 */
#include "screens/sections/connect/protocol_button.h"

#include "theme/fonts.h"
#include "theme/palette.h"
#include "widgets/icon.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace kelvor {

namespace {
constexpr int kHeight = 64;
constexpr int kPadding = 8;
constexpr int kIconPixelSize = 18;
constexpr int kIconGap = 5;
constexpr int kLineGap = 3;
constexpr double kRadius = 10.0;

QFont labelFont() {
    return Fonts::ui(13, QFont::DemiBold);
}

QFont captionFont() {
    return Fonts::ui(11);
}
}  // namespace

ProtocolButton::ProtocolButton(const QString& iconName, const QString& label, const QString& caption,
                               QWidget* parent)
    : PaintedButton(parent), m_iconName(iconName), m_caption(caption) {
    setObjectName(QStringLiteral("protocolButton"));
    // Equal shares of the row, whatever the label lengths.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // The checked state mirrors the screen's selection.
    setCheckedByOwner();
    setText(label);
    setAccessibleDescription(caption);
}

void ProtocolButton::setSelected(bool selected) {
    setChecked(selected);
    update();
}

QSize ProtocolButton::sizeHint() const {
    const int labelWidth = kIconPixelSize + kIconGap + QFontMetrics(labelFont()).horizontalAdvance(text());
    const int captionWidth = QFontMetrics(captionFont()).horizontalAdvance(m_caption);
    return {2 * kPadding + std::max(labelWidth, captionWidth), kHeight};
}

// Room for the icon between the paddings, 16 + 18 = 34 pixels; label and caption may be cut away
// entirely.
QSize ProtocolButton::minimumSizeHint() const {
    return {2 * kPadding + kIconPixelSize, kHeight};
}

void ProtocolButton::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool selected = isChecked();
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = selected ? palette::primaryBlue : palette::windowBackground;
    // Hovering and pressing change only an unselected button; a selected one keeps its blue fill,
    // which is drawn without a border.
    if (!selected && (hovered() || isDown())) {
        fill = palette::raisedPanel;
    }
    painter.setBrush(fill);
    painter.setPen(selected ? QPen(Qt::NoPen) : QPen(palette::border, 1.0));
    painter.drawRoundedRect(area, kRadius, kRadius);

    const QFont label = labelFont();
    const QFont caption = captionFont();
    const QFontMetrics labelMetrics(label);
    const QFontMetrics captionMetrics(caption);
    const int inner = width() - 2 * kPadding;
    const int lineHeight = std::max(kIconPixelSize, labelMetrics.height());
    // Centres both lines and the gap as one block. With a first line of 18 and a caption of 14,
    // top is (64 - 18 - 3 - 14) / 2 = 14.5 and the caption starts at 35.5.
    const double top = (height() - lineHeight - kLineGap - captionMetrics.height()) / 2.0;

    // First line: icon and label centred together; the label gives way when narrow.
    const QString shownLabel =
        labelMetrics.elidedText(text(), Qt::ElideRight, std::max(0, inner - kIconPixelSize - kIconGap));
    // Uses the label as shown, not the full text. With 104 pixels inside the padding and 51 for
    // the label, the block is 74 wide and starts at 8 + 30 / 2 = 23.
    const int blockWidth = kIconPixelSize + kIconGap + labelMetrics.horizontalAdvance(shownLabel);
    const double left = kPadding + std::max(0, inner - blockWidth) / 2.0;
    Icon::paint(painter,
                QRectF(left, top + (lineHeight - kIconPixelSize) / 2.0, kIconPixelSize, kIconPixelSize),
                m_iconName, selected ? palette::white : palette::accentCyan, kIconPixelSize);
    painter.setFont(label);
    painter.setPen(palette::white);
    // The box reaches past the right padding, but the label was cut beforehand to the room beside
    // the icon.
    painter.drawText(QRectF(left + kIconPixelSize + kIconGap, top, inner, lineHeight),
                     Qt::AlignLeft | Qt::AlignVCenter, shownLabel);

    painter.setFont(caption);
    painter.setPen(selected ? palette::white : palette::secondaryText);
    painter.drawText(QRectF(kPadding, top + lineHeight + kLineGap, inner, captionMetrics.height()),
                     Qt::AlignCenter, captionMetrics.elidedText(m_caption, Qt::ElideRight, inner));
    // The ring turns white on the selected button, where it has to stand out from the blue fill.
    if (showsFocusRing()) {
        paintFocusRing(painter, area, kRadius, selected ? palette::white : palette::accentCyan);
    }
}

}  // namespace kelvor
