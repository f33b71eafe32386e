/*
 * Draws one line of text at the largest pixel size that fits the widget's width. A new text or a
 * resize leads to refit(), which stores the size and asks for a repaint; paintEvent() then draws
 * with that stored size. The size hints are measured from the original font, not the fitted one,
 * so fitting does not feed back into the layout.
 */
#include "screens/sections/fitted_text_label.h"

#include "theme/palette.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace kelvor {

FittedTextLabel::FittedTextLabel(const QString& text, const QFont& font, int minimumPixelSize,
                                 QWidget* parent)
    : QWidget(parent)
    , m_font(font)
    , m_minimumPixelSize(std::min(minimumPixelSize, font.pixelSize()))
    , m_fittedPixelSize(font.pixelSize())
    , m_textColour(palette::white) {
    setObjectName(QStringLiteral("fittedTextLabel"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setText(text);
}

void FittedTextLabel::setText(const QString& text) {
    if (text == m_text) {
        return;
    }
    m_text = text;
    setAccessibleName(text);
    // The layout must learn of the new width hint, but it may leave the widget's size alone and
    // send no resize event, so setText() also refits directly.
    updateGeometry();
    refit();
}

void FittedTextLabel::setTextColour(const QColor& colour) {
    m_textColour = colour;
    update();
}

QFont FittedTextLabel::fontAt(int pixelSize) const {
    QFont font = m_font;
    font.setPixelSize(pixelSize);
    return font;
}

QSize FittedTextLabel::sizeHint() const {
    const QFontMetrics metrics(m_font);
    return {metrics.horizontalAdvance(m_text) + 1, metrics.height()};
}

QSize FittedTextLabel::minimumSizeHint() const {
    // The height stays that of the largest size, so shrinking never moves the rows around it.
    return {QFontMetrics(fontAt(m_minimumPixelSize)).horizontalAdvance(QChar(0x2026)),
            QFontMetrics(m_font).height()};
}

void FittedTextLabel::refit() {
    int pixelSize = m_font.pixelSize();
    const int available = width();
    const int natural = QFontMetrics(m_font).horizontalAdvance(m_text);
    if (natural > available && natural > 0) {
        // Text width grows about linearly with the size: start from the proportional guess and
        // step down for the rounding of glyph advances.
        pixelSize = std::max(m_minimumPixelSize, pixelSize * available / natural);
        while (pixelSize > m_minimumPixelSize &&
               QFontMetrics(fontAt(pixelSize)).horizontalAdvance(m_text) > available) {
            --pixelSize;
        }
    }
    m_fittedPixelSize = pixelSize;
    update();
}

void FittedTextLabel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    refit();
}

void FittedTextLabel::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    const QFont font = fontAt(m_fittedPixelSize);
    painter.setFont(font);
    painter.setPen(m_textColour);
    // At the least size the text can still be too wide, and only then does this cut it.
    const QString shown = QFontMetrics(font).elidedText(m_text, Qt::ElideRight, width());
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shown);
}

}  // namespace kelvor
