#pragma once

#include <QString>

#include <optional>
#include <variant>

namespace kelvor {

// "mm:ss" with minutes unbounded: 0 -> "00:00", 61 -> "01:01", 6000 -> "100:00".
QString formatDuration(int seconds);

// What a session dialog is opened with; fixed for its life.
struct RemoteSessionInputs {
    QString target;    // display name of the other side
    QString ip;        // its address: a Desk ID (perhaps grouped) or an IP address
    QString protocol;  // kind of access
    std::optional<QString> sessionId;
    bool isHost = false;
    bool isIncoming = false;
};

enum class SessionView { Waiting, Live, Error };

// The session dialog's rules without widgets: every change goes through handle(), which returns
// what the dialog must do about it.
class RemoteSessionState {
public:
    // Events, one per thing that can happen to an open dialog.
    struct Opened {
        bool signalingConnected = false;
    };
    struct CallingStatusReceived {
        QString sessionId;
        QString targetDeskId;
        QString targetName;
    };
    struct CallAcceptedReceived {
        std::optional<QString> sessionId;  // none when the message carries no text "sessionId"
    };
    struct CallRejectedReceived {
        QString reason;
    };
    struct CallErrorReceived {
        QString message;
    };
    struct CallEndedReceived {
        QString sessionId;  // may be empty
    };
    struct TimerTicked {};
    using Event = std::variant<Opened, CallingStatusReceived, CallAcceptedReceived, CallRejectedReceived,
                               CallErrorReceived, CallEndedReceived, TimerTicked>;

    // What the dialog does in answer.
    enum class Effect {
        None,         // nothing beyond redrawing if the state changed
        RequestCall,  // ask the signaling client to call `ip` with `protocol`
        StartTimer,   // (re)start the one-second clock
    };

    explicit RemoteSessionState(RemoteSessionInputs inputs);

    Effect handle(const Event& event);

    // The session id to hang up when the user ends or cancels, if one is known.
    std::optional<QString> sessionIdForHangup() const { return sessionId; }

    SessionView view() const;

    const RemoteSessionInputs& inputs() const { return m_inputs; }

    // State, named as the dialog's behaviour names it.
    std::optional<QString> sessionId;
    bool isConnected = false;
    QString progressText;
    std::optional<QString> errorText;
    int elapsedSeconds = 0;
    int latencyMs = 12;

private:
    // An event about another session must not end or take over this one.
    bool concernsAnotherSession(const QString& eventSessionId) const;

    RemoteSessionInputs m_inputs;
};

}  // namespace kelvor
