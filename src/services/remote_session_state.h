#pragma once

#include "services/call_records.h"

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
    // Events, one per thing that can happen to an open dialog: the signaling client's call
    // records (call_records.h) and the dialog's own two.
    struct Opened {
        bool signalingConnected = false;
    };
    struct TimerTicked {};
    using Event =
        std::variant<Opened, CallingStatus, CallAccepted, CallRejected, CallError, CallEnded, TimerTicked>;

    // What the dialog does in answer.
    enum class Effect {
        None,         // nothing beyond redrawing if the state changed
        RequestCall,  // ask the signaling client to call `ip` with `protocol`
        StartTimer,   // (re)start the one-second clock
    };

    explicit RemoteSessionState(RemoteSessionInputs inputs);

    Effect handle(const Event& event);

    SessionView view() const;

    const RemoteSessionInputs& inputs() const { return m_inputs; }

    // State, named as the dialog's behaviour names it; only handle() changes it.
    // The session to hang up when the user ends or cancels, once one is known.
    const std::optional<QString>& sessionId() const { return m_sessionId; }
    bool isConnected() const { return m_isConnected; }
    const QString& progressText() const { return m_progressText; }
    const std::optional<QString>& errorText() const { return m_errorText; }
    int elapsedSeconds() const { return m_elapsedSeconds; }
    int latencyMs() const { return m_latencyMs; }

    // An event about another session must not end or take over this one; an empty id names none.
    bool concernsAnotherSession(const QString& eventSessionId) const;

private:
    RemoteSessionInputs m_inputs;
    std::optional<QString> m_sessionId;
    bool m_isConnected = false;
    QString m_progressText;
    std::optional<QString> m_errorText;
    int m_elapsedSeconds = 0;
    int m_latencyMs = 12;
};

}  // namespace kelvor
