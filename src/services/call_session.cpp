#include "services/call_session.h"

#include "protocol/access_kind.h"
#include "services/call_registry.h"
#include "services/signaling_service.h"

namespace kelvor {

CallSession::CallSession(CallRegistry& registry, Phase phase, RemoteSessionInputs inputs,
                         std::optional<IncomingRequest> request)
    : m_registry(&registry), m_phase(phase), m_state(std::move(inputs)), m_request(std::move(request)) {
    if (m_request) {
        m_peerPublicKey = m_request->call.peerPublicKey();
    }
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
    if (const auto* accepted = std::get_if<CallAccepted>(&event);
        accepted != nullptr && !m_state.inputs().isHost && m_state.view() != SessionView::Live) {
        m_peerPublicKey = accepted->peerPublicKey();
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
    followMedia();
    emit changed();
}

void CallSession::followMedia() {
    if (m_state.view() != SessionView::Live) {
        // The other side ended or the session failed: capture stops with it.
        m_media.reset();
        return;
    }
    const std::optional<QString>& sessionId = m_state.sessionId();
    const bool carriesScreen = protocol::accessKindFromWire(m_state.inputs().protocol.toStdString()) ==
                               protocol::AccessKind::RemoteDesktop;
    if (m_media || m_registry.isNull() || !m_registry->liveMedia() || !sessionId || !carriesScreen) {
        return;
    }
    m_media = std::make_unique<LiveMediaLink>(
        m_registry->signaling(), *sessionId,
        m_state.inputs().isHost ? media::Role::Host : media::Role::Viewer, carriesScreen,
        MediaIdentity{m_registry->signaling().deskKey(), m_peerPublicKey}, m_registry->liveMedia());
    connect(m_media.get(), &LiveMediaLink::mediaFailed, this, &CallSession::mediaFailed,
            Qt::QueuedConnection);
    m_media->start();
}

void CallSession::negotiate(const MediaNegotiation& message) {
    if (m_media && m_phase == Phase::Open) {
        m_media->handle(message);
    }
}

void CallSession::mediaFailed(const QString& reason) {
    if (m_phase != Phase::Open || !m_media) {
        return;
    }
    m_media.reset();
    // The other party ends too, rather than wait on a session that carries nothing.
    SignalingService* client = signaling();
    if (const std::optional<QString>& sessionId = m_state.sessionId(); client != nullptr && sessionId) {
        client->hangup(*sessionId);
        m_state.handle(
            CallError(QStringLiteral("The live session could not be set up: ") + reason, *sessionId));
    }
    m_clock.stop();
    emit changed();
}

void CallSession::callerLeft() {
    if (m_phase == Phase::Ringing) {
        m_request->hasCallerLeft = true;
        emit changed();
    }
}

void CallSession::finish() {
    m_phase = Phase::Finished;
    m_clock.stop();
    // Stops capture on the host at once.
    m_media.reset();
    if (!m_registry.isNull()) {
        m_registry->remove(this);
    }
    emit changed();
}

}  // namespace kelvor
