/*
 * Draws one line of text at a size that refit() works out ahead of painting. A new text, font,
 * width or least size leads to refit(), which stores the result in m_fittedPixelSize; paintEvent()
 * and isElided() then measure with that same size, so the tool tip and the drawn ellipsis agree.
 * Colour and alignment don't affect the fit and only repaint.
 */
#include "widgets/elided_label.h"

#include "theme/palette.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace kelvor {

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent)
    : QWidget(parent), m_textColour(palette::white) {
    setObjectName(QStringLiteral("elidedLabel"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setText(text);
}

void ElidedLabel::setText(const QString& text) {
    // An empty text at construction returns here with the fitted size still 0, which fontAt()
    // treats as the widget's own font.
    if (text == m_text) {
        return;
    }
    m_text = text;
    setAccessibleName(text);
    updateGeometry();
    refit();
}

void ElidedLabel::setTextColour(const QColor& colour) {
    m_textColour = colour;
    update();
}

void ElidedLabel::setAlignment(Qt::Alignment alignment) {
    m_alignment = alignment;
    update();
}

void ElidedLabel::setMinimumPixelSize(int pixelSize) {
    m_minimumPixelSize = pixelSize;
    updateGeometry();
    refit();
}

QFont ElidedLabel::fontAt(int pixelSize) const {
    QFont shown = font();
    if (pixelSize > 0) {
        shown.setPixelSize(pixelSize);
    }
    return shown;
}

QSize ElidedLabel::sizeHint() const {
    // Measured at the full font size, not the fitted one, so a shrunk label still asks for the
    // room to grow back.
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(m_text) + 1, metrics.height()};
}

QSize ElidedLabel::minimumSizeHint() const {
    // The height stays that of the largest size, so shrinking never moves the rows around it.
    return {QFontMetrics(fontAt(m_minimumPixelSize)).horizontalAdvance(QChar(0x2026)),
            fontMetrics().height()};
}

void ElidedLabel::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    const QFont shown = fontAt(m_fittedPixelSize);
    painter.setFont(shown);
    painter.setPen(isEnabled() ? m_textColour : palette::mutedText);
    painter.drawText(rect(), static_cast<int>(m_alignment),
                     QFontMetrics(shown).elidedText(m_text, Qt::ElideRight, width()));
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    refit();
}

void ElidedLabel::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
        refit();
    }
}

bool ElidedLabel::isElided() const {
    return QFontMetrics(fontAt(m_fittedPixelSize)).horizontalAdvance(m_text) > width();
}

void ElidedLabel::refit() {
    // A font set in points reports -1 here, which fails the test below: the text is then cut but
    // never shrunk.
    const int largest = font().pixelSize();
    int pixelSize = largest;
    const int available = width();
    const int natural = fontMetrics().horizontalAdvance(m_text);
    if (m_minimumPixelSize > 0 && largest > m_minimumPixelSize && natural > available && natural > 0) {
        // Text width grows about linearly with the size: start from the proportional guess and
        // step down for the rounding of glyph advances.
        pixelSize = std::max(m_minimumPixelSize, largest * available / natural);
        while (pixelSize > m_minimumPixelSize &&
               QFontMetrics(fontAt(pixelSize)).horizontalAdvance(m_text) > available) {
            --pixelSize;
        }
    }
    // Stored before isElided() is called, since that measures with this field.
    m_fittedPixelSize = pixelSize;
    setToolTip(isElided() ? m_text : QString());
    update();
}

ElidedLabel* makeElidedLabel(const QString& text, const QFont& font, const QColor& colour,
                             const QString& objectName, QWidget* parent) {
    auto* label = new ElidedLabel(text, parent);
    label->setObjectName(objectName);
    label->setFont(font);
    label->setTextColour(colour);
    return label;
}

}  // namespace kelvor
