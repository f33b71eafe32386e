#pragma once

#include "services/live_media.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPoint>

#include <functional>
#include <optional>

class QWidget;

namespace kelvor {

class LiveMediaLink;

// Sends the mouse and keys over a live screen's panel to the host, in its screen's pixels: the
// panel shows the host's screen scaled to fit with its aspect kept, and outside that picture
// nothing is sent. Keys held when the panel loses focus are let go on the host. Tab goes to the
// host too; Ctrl+Tab and Ctrl+Shift+Tab leave the panel. A ring shows while it has focus.
class RemoteInputForwarder : public QObject {
public:
    using MediaOf = std::function<LiveMediaLink*()>;

    // Takes focus by click and Tab on `panel`, and follows its events.
    RemoteInputForwarder(QWidget& panel, MediaOf media);

    // Keys no keysym was found for.
    int droppedKeys() const { return m_droppedKeys; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::optional<QPoint> toScreen(QPointF point, bool isClamped) const;
    void send(const media::InputEvent& event);
    void button(QEvent* event, bool isDown);
    void wheel(QEvent* event);
    bool key(QEvent* event, bool isDown);
    void releaseHeld();
    void leavePanel(bool isBackward);

    QWidget& m_panel;
    MediaOf m_media;
    // Keysyms sent down, by the key that pressed them, so the release matches the press.
    QHash<quint32, std::uint32_t> m_heldKeys;
    QList<int> m_heldButtons;
    QPoint m_lastPoint;
    QPoint m_wheelRest;
    int m_droppedKeys = 0;
    QWidget* m_focusRing;
};

}  // namespace kelvor
