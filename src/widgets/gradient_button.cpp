/*
 * Paints a rounded gradient with an optional icon and a label centred on it as one group. The
 * setters store their values and request a repaint; paintEvent() derives the shades for the
 * current state from the stored colours without changing them. sizeHint() and paintEvent() both
 * add up text, icon and gap from the same constants, so a change to the content has to be made in
 * both.
 */
#include "widgets/gradient_button.h"

#include "theme/fonts.h"
#include "theme/palette.h"
#include "widgets/icon.h"

#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>

namespace kelvor {

namespace {
constexpr int kHeight = 48;
constexpr int kHorizontalPadding = 20;
constexpr int kIconPixelSize = 20;
constexpr int kGap = 8;
constexpr double kRadius = 10.0;
constexpr int kTextPixelSize = 15;
}  // namespace

GradientButton::GradientButton(const QString& text, const QString& iconName, QWidget* parent)
    : PaintedButton(parent)
    , m_iconName(iconName)
    , m_start(palette::primaryBlue)
    , m_end(palette::onlineGreen) {
    setObjectName(QStringLiteral("gradientButton"));
    // Takes spare width from its layout, while the height stays at kHeight.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFont(Fonts::ui(kTextPixelSize, QFont::DemiBold));
    setText(text);
}

void GradientButton::setIconName(const QString& iconName) {
    m_iconName = iconName;
    // Gaining or losing the icon changes the hint by 20 + 8 = 28 pixels, so the layout must ask
    // again.
    updateGeometry();
    update();
}

void GradientButton::setColours(const QColor& start, const QColor& end) {
    m_start = start;
    m_end = end;
    update();
}

QSize GradientButton::sizeHint() const {
    int width = 2 * kHorizontalPadding + fontMetrics().horizontalAdvance(text());
    if (!m_iconName.isEmpty()) {
        width += kIconPixelSize + kGap;
    }
    return {width, kHeight};
}

QSize GradientButton::minimumSizeHint() const {
    // As the minimum equals the hint, a layout that respects it never makes the button narrower
    // than its content.
    return sizeHint();
}

void GradientButton::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) {
        // Applies to everything painted afterwards, so the label and icon fade with the fill and
        // need no disabled colours.
        painter.setOpacity(0.5);
    }
    QColor start = m_start;
    QColor end = m_end;
    // Pressed is tested before hovered, since both usually hold during a click.
    if (isEnabled() && isDown()) {
        start = start.darker(115);
        end = end.darker(115);
    } else if (isEnabled() && hovered()) {
        start = start.lighter(112);
        end = end.lighter(112);
    }
    QLinearGradient gradient(rect().topLeft(), rect().topRight());
    gradient.setColorAt(0.0, start);
    gradient.setColorAt(1.0, end);
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawRoundedRect(QRectF(rect()), kRadius, kRadius);

    const int textWidth = fontMetrics().horizontalAdvance(text());
    const int contentWidth = textWidth + (m_iconName.isEmpty() ? 0 : kIconPixelSize + kGap);
    // At width 300 with an icon and a text 100 wide, the content is 128, so the icon starts at 86
    // and the text at 114.
    double x = (width() - contentWidth) / 2.0;
    if (!m_iconName.isEmpty()) {
        Icon::paint(painter, QRectF(x, (height() - kIconPixelSize) / 2.0, kIconPixelSize, kIconPixelSize),
                    m_iconName, palette::white, kIconPixelSize);
        x += kIconPixelSize + kGap;
    }
    painter.setPen(palette::white);
    painter.setFont(font());
    // The box runs to the right edge instead of ending at the measured width, so rounding can't
    // clip the text.
    painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    if (showsFocusRing()) {
        paintFocusRing(painter, rect(), kRadius, palette::white);
    }
}

}  // namespace kelvor
