/*
 * Paints a button whose size class fixes its measures and whose variant only supplies starting
 * colours, which the setters may replace later. contentWidth() is the shared measure: sizeHint()
 * adds padding to it, placeSpinner() and paintEvent() centre by it. Changes that can alter this
 * width, such as a trailing icon or the busy state, go through textChanged(), which also moves the
 * spinner. The spinner is a child widget that paints itself, so paintEvent() just leaves its place
 * free.
 */
#include "widgets/filled_button.h"

#include "theme/fonts.h"
#include "widgets/icon.h"
#include "widgets/spinner.h"

#include <QLinearGradient>
#include <QPainter>

namespace kelvor {

namespace {
// Multiplies the fill's own alpha, so an opaque fill drops to 0.55 while a transparent one stays
// at 0.
constexpr double kDisabledFillOpacity = 0.55;
// Least room kept at each side when the content is scaled down to fit.
constexpr int kShrunkPadding = 6;

// The starting colours of a variant; equal start and end give a solid fill.
struct Look {
    QColor start;
    QColor end;
    // None when invalid.
    QColor border;
    QColor text;
};

// "No fill" and "no border" are told apart in different ways: a fill is absent when its alpha is
// 0, a border when its colour is invalid. A transparent but valid border colour would still count
// as a border and inset the shape in paintEvent().
Look lookFor(FilledButton::Variant variant) {
    const QColor none(Qt::transparent);
    switch (variant) {
        case FilledButton::Variant::Primary:
            return {palette::primaryBlue, palette::primaryBlue, QColor(), palette::white};
        case FilledButton::Variant::Gradient:
            return {palette::primaryBlue, palette::onlineGreen, QColor(), palette::white};
        case FilledButton::Variant::Outlined:
            return {none, none, palette::border, palette::secondaryText};
        case FilledButton::Variant::Field:
            return {palette::windowBackground, palette::windowBackground, palette::border,
                    palette::secondaryText};
        case FilledButton::Variant::Text:
            return {none, none, QColor(), palette::secondaryText};
        case FilledButton::Variant::Danger:
            return {none, none, palette::dangerRed, palette::dangerRed};
    }
    // Reached only by a value outside the enum.
    return lookFor(FilledButton::Variant::Primary);
}
}  // namespace

// leadingSide is the square slot for an icon or the spinner, iconPixelSize the glyph centred in
// it: Small draws a 15 px glyph in a 17 px slot. The slot, not the glyph, counts towards the
// width.
FilledButton::Metrics FilledButton::metricsFor(Size size) {
    switch (size) {
        case Size::Large:
            return {.height = 48,
                    .textPixelSize = 15,
                    .leadingSide = 20,
                    .iconPixelSize = 20,
                    .gap = 8,
                    .horizontalPadding = 20,
                    .radius = 10.0};
        case Size::Medium:
            return {.height = 44,
                    .textPixelSize = 14,
                    .leadingSide = 18,
                    .iconPixelSize = 18,
                    .gap = 10,
                    .horizontalPadding = 22,
                    .radius = 10.0};
        case Size::Small:
            return {.height = 36,
                    .textPixelSize = 13,
                    .leadingSide = 17,
                    .iconPixelSize = 15,
                    .gap = 6,
                    .horizontalPadding = 10,
                    .radius = 8.0};
    }
    return metricsFor(Size::Medium);
}

FilledButton::FilledButton(const QString& text, const QString& iconName, Size size, QWidget* parent)
    : FilledButton(text, iconName, size, Variant::Primary, parent) {}

FilledButton::FilledButton(const QString& text, const QString& iconName, Size size, Variant variant,
                           QWidget* parent)
    : PaintedButton(parent), m_metrics(metricsFor(size)), m_iconName(iconName) {
    const Look look = lookFor(variant);
    m_start = look.start;
    m_end = look.end;
    m_borderColour = look.border;
    m_textColour = look.text;
    setObjectName(QStringLiteral("filledButton"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFont(Fonts::ui(m_metrics.textPixelSize, QFont::DemiBold));
    setText(text);
}

void FilledButton::setFill(const QColor& colour) {
    setFill(colour, colour);
}

void FilledButton::setFill(const QColor& start, const QColor& end) {
    m_start = start;
    m_end = end;
    update();
}

void FilledButton::setTextColour(const QColor& colour) {
    m_textColour = colour;
    update();
}

void FilledButton::setBorderColour(const QColor& colour) {
    m_borderColour = colour;
    update();
}

// Goes through textChanged() rather than update(), because the icon widens the content and so
// shifts a visible spinner.
void FilledButton::setTrailingIcon(const QString& iconName) {
    m_trailingIconName = iconName;
    textChanged();
}

void FilledButton::setBusy(bool busy) {
    if (busy == m_busy) {
        return;
    }
    m_busy = busy;
    if (busy && m_spinner == nullptr) {
        m_spinner = new Spinner(m_textColour, m_metrics.leadingSide, this);
        m_spinner->setLineWidth(2.0);
        // Lets clicks on the spinner reach the button, which stays usable while busy.
        m_spinner->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    if (m_spinner != nullptr) {
        m_spinner->setVisible(busy);
    }
    // Without a leading icon, turning busy adds a slot and its gap to the content; with one, the
    // spinner takes over the existing slot and the width stays the same.
    textChanged();
}

// For a Medium button with a text 60 wide, a leading icon gives 60 + 18 + 10 = 88 and a trailing
// one as well gives 116; sizeHint() then asks for 116 + 2 * 22 = 160.
int FilledButton::contentWidth() const {
    int width = fontMetrics().horizontalAdvance(text());
    if (hasLeading()) {
        width += m_metrics.leadingSide + m_metrics.gap;
    }
    if (hasTrailing()) {
        width += m_metrics.gap + m_metrics.leadingSide;
    }
    return width;
}

QSize FilledButton::sizeHint() const {
    return {2 * m_metrics.horizontalPadding + contentWidth(), m_metrics.height};
}

// Puts the spinner at the left end of the centred, unscaled content: a Medium button 160 wide with
// content 88 wide has it at x = 36, y = 13.
void FilledButton::placeSpinner() {
    if (m_spinner != nullptr) {
        m_spinner->move((width() - contentWidth()) / 2, (height() - m_metrics.leadingSide) / 2);
    }
}

void FilledButton::textChanged() {
    PaintedButton::textChanged();
    placeSpinner();
}

void FilledButton::resizeEvent(QResizeEvent* event) {
    PaintedButton::resizeEvent(event);
    placeSpinner();
}

void FilledButton::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A border is drawn on whole pixels, half a pixel in.
    const QRectF area =
        m_borderColour.isValid() ? QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5) : QRectF(rect());
    const double radius = m_metrics.radius;
    // Both ends must be fully transparent; a gradient with one visible end is treated as a fill
    // and gets the lighter and darker shades.
    const bool outlined = m_start.alpha() == 0 && m_end.alpha() == 0;
    QColor start = m_start;
    QColor end = m_end;
    // Disabled comes before pressed and pressed before hovered, as a button being pressed is
    // normally under the pointer too.
    if (!isEnabled()) {
        start = palette::withOpacity(start, start.alphaF() * kDisabledFillOpacity);
        end = palette::withOpacity(end, end.alphaF() * kDisabledFillOpacity);
    } else if (!outlined && isDown()) {
        start = start.darker(115);
        end = end.darker(115);
    } else if (!outlined && hovered()) {
        start = start.lighter(112);
        end = end.lighter(112);
    }
    QLinearGradient gradient(rect().topLeft(), rect().topRight());
    gradient.setColorAt(0.0, start);
    gradient.setColorAt(1.0, end);
    painter.setBrush(gradient);
    painter.setPen(m_borderColour.isValid() ? QPen(m_borderColour, 1.0) : QPen(Qt::NoPen));
    painter.drawRoundedRect(area, radius, radius);
    // A transparent fill has nothing to lighten: it shows a faint wash instead.
    if (outlined && isEnabled() && (hovered() || isDown())) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette::withOpacity(palette::white, isDown() ? 0.12 : 0.06));
        painter.drawRoundedRect(area, radius, radius);
    }

    const double content = contentWidth();
    const double room = width() - 2.0 * kShrunkPadding;
    // Scales about the button's centre, so x below can be computed as if nothing were scaled. At
    // width 100 with content 110, room is 88 and the factor 0.8; x is -5, which lands at 50 + 0.8
    // * -55 = 6, the least padding. The room > 0 test keeps widths of 12 or less from giving a
    // zero or negative factor.
    if (content > room && room > 0) {
        const double factor = room / content;
        painter.translate(width() / 2.0, height() / 2.0);
        painter.scale(factor, factor);
        painter.translate(-width() / 2.0, -height() / 2.0);
    }
    double x = (width() - content) / 2.0;
    const double side = m_metrics.leadingSide;
    if (hasLeading()) {
        // While busy the slot stays empty for the spinner but is still stepped over, so the text
        // doesn't jump.
        if (!m_busy) {
            Icon::paint(painter, QRectF(x, (height() - side) / 2.0, side, side), m_iconName, m_textColour,
                        m_metrics.iconPixelSize);
        }
        x += m_metrics.leadingSide + m_metrics.gap;
    }
    const double textWidth = fontMetrics().horizontalAdvance(text());
    painter.setPen(m_textColour);
    painter.setFont(font());
    // The extra pixel keeps rounding from clipping the last glyph.
    painter.drawText(QRectF(x, 0, textWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    if (hasTrailing()) {
        Icon::paint(painter, QRectF(x + textWidth + m_metrics.gap, (height() - side) / 2.0, side, side),
                    m_trailingIconName, m_textColour, m_metrics.iconPixelSize);
    }
    // Drops the scaling so that the focus ring follows the button's real edge.
    painter.resetTransform();
    if (showsFocusRing()) {
        paintFocusRing(painter, rect(), radius, palette::white);
    }
}

}  // namespace kelvor
