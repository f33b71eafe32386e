#include "widgets/selector.h"

#include <QWheelEvent>

namespace kelvor {

Selector::Selector(QWidget* parent) : QComboBox(parent) {
    // Not focused by the wheel either.
    setFocusPolicy(Qt::StrongFocus);
}

void Selector::wheelEvent(QWheelEvent* event) {
    // Ignored, the event goes on to the page around.
    event->ignore();
}

}  // namespace kelvor
