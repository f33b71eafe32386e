#pragma once

#include <QtTest/qtestspontaneevent.h>
#include <QApplication>
#include <QWheelEvent>
#include <QWidget>

namespace kelvor::test {

// Notches of a mouse wheel over the middle of the widget (negative: turned towards the person, to
// scroll down), delivered as a wheel's own event is, so that what the widget leaves goes on to
// the widgets around it.
inline void turnWheelOver(QWidget* widget, int notches = -1) {
    const QPointF local = widget->rect().center();
    QWheelEvent wheel(local, widget->mapToGlobal(local), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&wheel);
    QApplication::instance()->notify(widget, &wheel);
}

}  // namespace kelvor::test
