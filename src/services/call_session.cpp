/*
 * Carries one call through its phases and sends the client what each step calls for. A request
 * goes from Ringing to Pending by accept(), any call from Pending to Open by open(), and each
 * ending runs through finish(). Events reach the state only while Open; its answer decides whether
 * a call is requested or the clock starts. With the registry gone the phases still change, but
 * nothing is sent.
 */
#include "services/call_session.h"

#include "services/call_registry.h"
#include "services/signaling_service.h"

namespace kelvor {

CallSession::CallSession(CallRegistry& registry, Phase phase, RemoteSessionInputs inputs,
                         std::optional<IncomingRequest> request)
    : m_registry(&registry), m_phase(phase), m_state(std::move(inputs)), m_request(std::move(request)) {
    m_clock.setInterval(kTickMs);
    connect(&m_clock, &QTimer::timeout, this, [this] { handle(RemoteSessionState::TimerTicked{}); });
}

SignalingService* CallSession::signaling() const {
    return m_registry.isNull() ? nullptr : &m_registry->signaling();
}

bool CallSession::accept() {
    if (m_phase != Phase::Ringing || m_request->hasCallerLeft) {
        return false;
    }
    // A Pending session is no listener in the registry, so events published between this answer
    // and open() pass it by.
    m_phase = Phase::Pending;
    if (SignalingService* client = signaling()) {
        client->acceptCall(m_request->call.sessionId());
    }
    emit changed();
    return true;
}

void CallSession::decline() {
    if (m_phase != Phase::Ringing) {
        return;
    }
    // Once the caller has left the session is gone on the server: there is no one to refuse.
    SignalingService* client = signaling();
    if (client != nullptr && !m_request->hasCallerLeft) {
        client->rejectCall(m_request->call.sessionId());
    }
    finish();
}

void CallSession::open() {
    if (m_phase != Phase::Pending) {
        return;
    }
    // Set before the Opened event below, which handle() would otherwise drop.
    m_phase = Phase::Open;
    const SignalingService* client = signaling();
    handle(RemoteSessionState::Opened{client != nullptr && client->isConnected()});
}

void CallSession::end() {
    if (m_phase == Phase::Finished) {
        return;
    }
    SignalingService* client = signaling();
    // Without a session id there is nothing to name in a hangup, so the call then ends on this
    // side only.
    if (const std::optional<QString>& sessionId = m_state.sessionId(); client != nullptr && sessionId) {
        client->hangup(*sessionId);
    }
    finish();
}

void CallSession::close() {
    if (m_phase != Phase::Finished) {
        finish();
    }
}

void CallSession::handle(const RemoteSessionState::Event& event) {
    if (m_phase != Phase::Open) {
        return;
    }
    switch (m_state.handle(event)) {
        case RemoteSessionState::Effect::RequestCall:
            if (SignalingService* client = signaling()) {
                client->requestCall(m_state.inputs().protocol, m_state.inputs().ip);
            }
            break;
        case RemoteSessionState::Effect::StartTimer:
            m_clock.start();
            break;
        case RemoteSessionState::Effect::None:
            break;
    }
    // Emitted even for Effect::None, since the event may have changed the state without asking for
    // any action.
    emit changed();
}

void CallSession::callerLeft() {
    if (m_phase == Phase::Ringing) {
        m_request->hasCallerLeft = true;
        emit changed();
    }
}

void CallSession::finish() {
    // The phase changes and the registry lets go before changed() goes out, so its listeners find
    // the call fully ended. An event already queued for it is skipped, its phase no longer
    // matching.
    m_phase = Phase::Finished;
    m_clock.stop();
    if (!m_registry.isNull()) {
        m_registry->remove(this);
    }
    emit changed();
}

}  // namespace kelvor
