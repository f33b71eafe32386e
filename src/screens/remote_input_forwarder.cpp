/*
 * Turns the mouse, wheel and key events of one panel into input events for the remote desk. An
 * event filter on the panel receives them, toScreen() converts panel positions to remote pixels,
 * and send() passes the result to whatever media link exists at that moment. Buttons and keys sent
 * as pressed are remembered until their release is sent, so that releaseHeld() can lift them when
 * the panel loses focus or is hidden. Ctrl+Tab and Ctrl+Shift+Tab stay local and move the focus
 * away.
 */
#include "screens/remote_input_forwarder.h"

#include "screens/x_keysyms.h"
#include "services/live_media_link.h"
#include "theme/palette.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <QWidget>

#include <algorithm>

namespace kelvor {

namespace {

using Kind = media::InputEvent::Kind;

// One notch of a wheel, in Qt's eighths of a degree.
constexpr int kNotch = 120;

// Numbers follow X11, where 4 to 7 are scroll directions, so back and forward are 8 and 9. Zero
// means the button has no counterpart, and button() drops it.
int xButton(Qt::MouseButton button) {
    switch (button) {
        case Qt::LeftButton:
            return 1;
        case Qt::MiddleButton:
            return 2;
        case Qt::RightButton:
            return 3;
        case Qt::BackButton:
            return 8;
        case Qt::ForwardButton:
            return 9;
        default:
            return 0;
    }
}

// Drawn over the panel while it has focus, so the user sees where the keys go; hidden otherwise,
// and then it costs the pictures nothing.
class FocusRing : public QWidget {
public:
    explicit FocusRing(QWidget& panel) : QWidget(&panel) {
        // The ring covers the whole panel as its child; without this it would take the mouse
        // events the filter waits for.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(QPen(palette::accentCyan, 2));
        painter.setBrush(Qt::NoBrush);
        // The pen is 2 wide and centred on its line, so an inset of 1 keeps the full stroke inside
        // the widget.
        painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
};

// Only Tab together with Ctrl leaves the panel; a plain Tab goes to the remote desk like other
// keys.
bool isLeavingKey(const QKeyEvent& key) {
    return (key.key() == Qt::Key_Tab || key.key() == Qt::Key_Backtab) &&
           key.modifiers().testFlag(Qt::ControlModifier);
}

}  // namespace

// The panel is the parent, so the forwarder lives no longer than it. The link is asked for through
// `media` on each use, not stored, because it can change or be absent.
RemoteInputForwarder::RemoteInputForwarder(QWidget& panel, MediaOf media)
    : QObject(&panel), m_panel(panel), m_media(std::move(media)), m_focusRing(new FocusRing(panel)) {
    panel.setFocusPolicy(Qt::StrongFocus);
    // Without tracking, Qt reports moves only while a button is down.
    panel.setMouseTracking(true);
    panel.setAccessibleDescription(QStringLiteral("Sends your mouse and keys to the remote desk"));
    panel.installEventFilter(this);
}

bool RemoteInputForwarder::eventFilter(QObject* watched, QEvent* event) {
    if (watched != &m_panel) {
        return false;
    }
    switch (event->type()) {
        case QEvent::MouseMove:
            if (const std::optional<QPoint> point =
                    toScreen(static_cast<QMouseEvent*>(event)->position(), false)) {
                send({.kind = Kind::Move, .x = point->x(), .y = point->y()});
            }
            return true;
        case QEvent::MouseButtonPress:
        // Qt sends this in place of the second press of a double click; left out, the remote desk
        // would get only one of the two clicks.
        case QEvent::MouseButtonDblClick:
            m_panel.setFocus(Qt::MouseFocusReason);
            button(event, true);
            return true;
        case QEvent::MouseButtonRelease:
            button(event, false);
            return true;
        case QEvent::Wheel:
            wheel(event);
            return true;
        case QEvent::ShortcutOverride:
            // Every key is the host's while the panel has focus, the window's shortcuts too.
            if (!isLeavingKey(*static_cast<QKeyEvent*>(event))) {
                // Accepting the override makes Qt deliver the key as an ordinary KeyPress instead
                // of running a shortcut.
                event->accept();
                return true;
            }
            return false;
        case QEvent::KeyPress:
            return key(event, true);
        case QEvent::KeyRelease:
            return key(event, false);
        case QEvent::FocusIn:
            m_focusRing->setGeometry(m_panel.rect());
            m_focusRing->show();
            m_focusRing->raise();
            return false;
        case QEvent::Resize:
            m_focusRing->setGeometry(m_panel.rect());
            return false;
        // Releases that happen after this go to another widget, so whatever is still down must be
        // lifted now or it would stay down on the remote desk.
        case QEvent::FocusOut:
        case QEvent::Hide:
            m_focusRing->hide();
            releaseHeld();
            return false;
        default:
            return false;
    }
}

// Maps a panel position to a remote pixel, or gives nullopt when the remote size is unknown or the
// point is in the bars and not clamped. With a 1920x1080 screen in a 960x600 panel the picture is
// 960x540 from (0, 30), so (480, 300) is (480, 270) in the picture and (960, 540) on the screen.
std::optional<QPoint> RemoteInputForwarder::toScreen(QPointF point, bool isClamped) const {
    const LiveMediaLink* media = m_media ? m_media() : nullptr;
    const media::ScreenSize screen = media != nullptr ? media->remoteScreen() : media::ScreenSize{};
    if (screen.isEmpty()) {
        return std::nullopt;
    }
    // Where the picture is painted: fitted, its aspect kept, centred.
    const QSize fitted = QSize(screen.width, screen.height).scaled(m_panel.size(), Qt::KeepAspectRatio);
    if (fitted.isEmpty()) {
        return std::nullopt;
    }
    const QPointF origin((m_panel.width() - fitted.width()) / 2, (m_panel.height() - fitted.height()) / 2);
    const QPointF inPicture = point - origin;
    const bool isInside = inPicture.x() >= 0 && inPicture.y() >= 0 && inPicture.x() < fitted.width() &&
                          inPicture.y() < fitted.height();
    if (!isInside && !isClamped) {
        return std::nullopt;
    }
    const int x = static_cast<int>(inPicture.x() * screen.width / fitted.width());
    const int y = static_cast<int>(inPicture.y() * screen.height / fitted.height());
    // A clamped point may lie outside the picture; the last valid pixel is one less than the size.
    return QPoint(std::clamp(x, 0, screen.width - 1), std::clamp(y, 0, screen.height - 1));
}

void RemoteInputForwarder::send(const media::InputEvent& event) {
    if (LiveMediaLink* media = m_media ? m_media() : nullptr) {
        // Key events carry no position, so they must not overwrite the point releaseHeld() lets
        // buttons go at.
        if (event.kind != Kind::KeyDown && event.kind != Kind::KeyUp) {
            m_lastPoint = QPoint(event.x, event.y);
        }
        media->sendInput(event);
    }
}

void RemoteInputForwarder::button(QEvent* event, bool isDown) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    const int button = xButton(mouse->button());
    const bool isHeld = m_heldButtons.contains(button);
    // Drops a second press of a held button and a release whose press was not sent, such as one
    // that began in the bars.
    if (button == 0 || isHeld == isDown) {
        return;
    }
    // A button let go outside the picture is let go at its edge, never left down.
    const std::optional<QPoint> point = toScreen(mouse->position(), !isDown);
    if (!point) {
        return;
    }
    if (isDown) {
        m_heldButtons.append(button);
    } else {
        m_heldButtons.removeOne(button);
    }
    send({.kind = isDown ? Kind::ButtonDown : Kind::ButtonUp,
          .x = point->x(),
          .y = point->y(),
          .button = button});
}

void RemoteInputForwarder::wheel(QEvent* event) {
    const auto* turned = static_cast<QWheelEvent*>(event);
    const std::optional<QPoint> point = toScreen(turned->position(), false);
    if (!point) {
        return;
    }
    // Fine-grained wheels add up to whole notches.
    m_wheelRest += turned->angleDelta();
    const int notchesX =
        std::clamp(m_wheelRest.x() / kNotch, -media::kMaxWheelNotches, media::kMaxWheelNotches);
    const int notchesY =
        std::clamp(m_wheelRest.y() / kNotch, -media::kMaxWheelNotches, media::kMaxWheelNotches);
    m_wheelRest -= QPoint(notchesX, notchesY) * kNotch;
    if (notchesX != 0 || notchesY != 0) {
        send({.kind = Kind::Wheel, .x = point->x(), .y = point->y(), .wheelX = notchesX, .wheelY = notchesY});
    }
}

bool RemoteInputForwarder::key(QEvent* event, bool isDown) {
    const auto* pressed = static_cast<QKeyEvent*>(event);
    if (isLeavingKey(*pressed)) {
        if (isDown) {
            // Ctrl has usually been sent as pressed by now; the FocusOut that follows the move
            // releases it.
            leavePanel(pressed->key() == Qt::Key_Backtab || pressed->modifiers().testFlag(Qt::ShiftModifier));
        }
        return true;
    }
    // The host repeats a key it holds down itself.
    if (pressed->isAutoRepeat()) {
        return true;
    }
    // The scan code names the physical key, so a release finds its press even if the modifiers
    // changed between: Shift+1 may go down as "!" and come up as "1". The key code stands in where
    // there is no scan code.
    const quint32 which =
        pressed->nativeScanCode() != 0 ? pressed->nativeScanCode() : static_cast<quint32>(pressed->key());
    if (!isDown) {
        if (const auto held = m_heldKeys.constFind(which); held != m_heldKeys.cend()) {
            // Sends the keysym stored at the press, not one worked out from the release.
            send({.kind = Kind::KeyUp, .keysym = *held});
            m_heldKeys.erase(held);
        }
        return true;
    }
    const std::optional<std::uint32_t> keysym = xKeysymFor(pressed->key(), pressed->text());
    if (!keysym) {
        // Nothing is recorded as held for a key without a keysym, so its release sends nothing
        // either.
        ++m_droppedKeys;
        return true;
    }
    if (!m_heldKeys.contains(which)) {
        m_heldKeys.insert(which, *keysym);
        send({.kind = Kind::KeyDown, .keysym = *keysym});
    }
    return true;
}

// Safe to call again, as when Hide follows FocusOut: the lists are then empty. Buttons are let go
// at the last position sent, since no mouse event is at hand here.
void RemoteInputForwarder::releaseHeld() {
    for (const std::uint32_t keysym : std::as_const(m_heldKeys)) {
        send({.kind = Kind::KeyUp, .keysym = keysym});
    }
    m_heldKeys.clear();
    const QPoint at = m_lastPoint;
    for (const int button : std::as_const(m_heldButtons)) {
        send({.kind = Kind::ButtonUp, .x = at.x(), .y = at.y(), .button = button});
    }
    m_heldButtons.clear();
    // A part of a notch left over must not count toward the next time the panel is used.
    m_wheelRest = {};
}

// Walks the focus chain, which is a ring, to the first visible, enabled widget that accepts Tab.
// Coming back to the panel ends the walk and leaves the focus where it was.
void RemoteInputForwarder::leavePanel(bool isBackward) {
    QWidget* next = isBackward ? m_panel.previousInFocusChain() : m_panel.nextInFocusChain();
    while (next != nullptr && next != &m_panel) {
        if (next->isVisible() && next->isEnabled() && (next->focusPolicy() & Qt::TabFocus) != 0) {
            next->setFocus(isBackward ? Qt::BacktabFocusReason : Qt::TabFocusReason);
            return;
        }
        next = isBackward ? next->previousInFocusChain() : next->nextInFocusChain();
    }
}

}  // namespace kelvor
