#include "widgets/painted_button.h"

#include <QKeyEvent>
#include <QPainter>

namespace kelvor {

PaintedButton::PaintedButton(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
}

void PaintedButton::setText(const QString& text) {
    QAbstractButton::setText(text);
    setShortcut(QKeySequence());
    setAccessibleName(text);
    textChanged();
}

void PaintedButton::textChanged() {
    updateGeometry();
    update();
}

void PaintedButton::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat()) {
        click();
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void PaintedButton::enterEvent(QEnterEvent* event) {
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void PaintedButton::leaveEvent(QEvent* event) {
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

bool PaintedButton::showsFocusRing() const {
    return hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

void PaintedButton::paintFocusRing(QPainter& painter, const QRectF& rectangle, double radius,
                                   const QColor& colour) const {
    painter.save();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(colour, 1.5));
    painter.drawRoundedRect(rectangle.adjusted(0.75, 0.75, -0.75, -0.75), radius, radius);
    painter.restore();
}

}  // namespace kelvor
