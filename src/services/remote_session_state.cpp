/*
 * Runs an open session dialog as a state machine: handle() matches each event to one branch, which
 * updates the fields and returns the one thing the dialog must do. view() stores nothing and
 * derives its answer from the error text and the connected flag. An outgoing dialog passes from
 * Opened through RequestCall to CallAccepted before it is live, while the called side is live once
 * it opens with signaling connected. Call events that name another session are dropped before they
 * touch any field.
 */
#include "services/remote_session_state.h"

#include "protocol/overloaded.h"
#include "services/caller_text.h"

namespace kelvor {

using protocol::Overloaded;

QString formatDuration(int seconds) {
    const auto pad = [](int value) {
        // Width 2 only pads: 5 becomes 05, while 100 stays whole.
        return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
    };
    return pad(seconds / 60) + QLatin1Char(':') + pad(seconds % 60);
}

RemoteSessionState::RemoteSessionState(RemoteSessionInputs inputs) : m_inputs(std::move(inputs)) {}

SessionView RemoteSessionState::view() const {
    // The error is tested first because a rejection or call error sets the text without clearing
    // m_isConnected.
    if (m_errorText) {
        return SessionView::Error;
    }
    return m_isConnected ? SessionView::Live : SessionView::Waiting;
}

bool RemoteSessionState::concernsAnotherSession(const QString& eventSessionId) const {
    // Both sides must name a session before they can differ, so while none is known here an event
    // with any id passes, and an outgoing call can learn its id from the ringing status.
    return !eventSessionId.isEmpty() && m_sessionId && *m_sessionId != eventSessionId;
}

RemoteSessionState::Effect RemoteSessionState::handle(const Event& event) {
    return std::visit(
        Overloaded{
            [this](const Opened& opened) {
                m_sessionId = m_inputs.sessionId;
                const bool calledSide = m_inputs.isIncoming || m_inputs.isHost;
                if (!calledSide) {
                    m_progressText = QStringLiteral("Dialing ") + m_inputs.target + QStringLiteral(" (") +
                                     m_inputs.ip + QStringLiteral(")...");
                }
                if (!opened.signalingConnected) {
                    // On the called side the acceptance was dropped too: no session exists.
                    m_errorText = QStringLiteral(
                        "Cannot connect: Desktop is offline or disconnected from signaling server.");
                    return Effect::None;
                }
                if (calledSide) {
                    // The prompt already answered the server.
                    m_isConnected = true;
                    return Effect::StartTimer;
                }
                // The clock waits for CallAccepted; until then the view stays Waiting.
                return Effect::RequestCall;
            },
            [this](const CallingStatus& calling) {
                if (concernsAnotherSession(calling.sessionId())) {
                    return Effect::None;
                }
                m_sessionId = calling.sessionId();
                m_progressText = QStringLiteral("Ringing ") + callerName(calling.targetName()) +
                                 QStringLiteral(" (") + calling.targetDeskId() +
                                 QStringLiteral(")...\nWaiting for remote user to accept.");
                return Effect::None;
            },
            [this](const CallAccepted& accepted) {
                // An acceptance without an id is taken as this dialog's own.
                if (accepted.sessionId() && concernsAnotherSession(*accepted.sessionId())) {
                    return Effect::None;
                }
                m_sessionId = accepted.sessionId();
                m_isConnected = true;
                // An error left from before would keep view() on Error although the call is live.
                m_errorText.reset();
                return Effect::StartTimer;
            },
            [this](const CallRejected& rejected) {
                if (concernsAnotherSession(rejected.sessionId())) {
                    return Effect::None;
                }
                m_errorText = QStringLiteral("Call was declined by remote device: ") + rejected.reason();
                return Effect::None;
            },
            [this](const CallError& error) {
                if (concernsAnotherSession(error.sessionId())) {
                    return Effect::None;
                }
                m_errorText = error.message();
                return Effect::None;
            },
            [this](const CallEnded& ended) {
                if (concernsAnotherSession(ended.sessionId())) {
                    return Effect::None;
                }
                m_errorText = QStringLiteral("Session ended by remote device.");
                // This also freezes the elapsed time, since later ticks count only while
                // connected.
                m_isConnected = false;
                return Effect::None;
            },
            [this](const TimerTicked&) {
                if (m_isConnected) {
                    ++m_elapsedSeconds;
                }
                return Effect::None;
            },
        },
        event);
}

}  // namespace kelvor
