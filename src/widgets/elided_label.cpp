#include "widgets/elided_label.h"

#include "theme/palette.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

namespace kelvor {

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent)
    : QWidget(parent), m_textColour(palette::white) {
    setObjectName(QStringLiteral("elidedLabel"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setText(text);
}

void ElidedLabel::setText(const QString& text) {
    if (text == m_text) {
        return;
    }
    m_text = text;
    setAccessibleName(text);
    updateGeometry();
    refreshElision();
    update();
}

void ElidedLabel::setTextColour(const QColor& colour) {
    m_textColour = colour;
    update();
}

void ElidedLabel::setAlignment(Qt::Alignment alignment) {
    m_alignment = alignment;
    update();
}

QSize ElidedLabel::sizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(m_text) + 1, metrics.height()};
}

QSize ElidedLabel::minimumSizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(QChar(0x2026)), metrics.height()};
}

void ElidedLabel::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setPen(isEnabled() ? m_textColour : palette::mutedText);
    const QString shown = fontMetrics().elidedText(m_text, Qt::ElideRight, width());
    painter.drawText(rect(), static_cast<int>(m_alignment), shown);
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    refreshElision();
}

void ElidedLabel::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
        refreshElision();
    }
}

bool ElidedLabel::isElided() const {
    return fontMetrics().horizontalAdvance(m_text) > width();
}

void ElidedLabel::refreshElision() {
    setToolTip(isElided() ? m_text : QString());
}

}  // namespace kelvor
