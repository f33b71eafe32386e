#pragma once

#include <QWidget>

namespace kelvor {

// The overlay of type Overlay (ModalHost, TransientMessages) that serves the window of `widget`:
// the widget itself, or a direct child of it or of one of its ancestors within its window;
// when there is none, a new one is installed on the window.
template <class Overlay>
Overlay* overlayFor(QWidget* widget) {
    if (widget == nullptr) {
        return nullptr;
    }
    for (QWidget* level = widget; level != nullptr; level = level->parentWidget()) {
        if (auto* overlay = qobject_cast<Overlay*>(level)) {
            return overlay;
        }
        if (auto* overlay = level->findChild<Overlay*>(QString(), Qt::FindDirectChildrenOnly)) {
            return overlay;
        }
        if (level->isWindow()) {
            break;
        }
    }
    return new Overlay(widget->window());
}

}  // namespace kelvor
