#include "services/call_registry.h"

#include "protocol/access_kind.h"
#include "services/signaling_service.h"

namespace kelvor {

CallRegistry& CallRegistry::instance() {
    return of(SignalingService::instance());
}

CallRegistry& CallRegistry::of(SignalingService& signaling) {
    if (auto* registry = signaling.findChild<CallRegistry*>(QString(), Qt::FindDirectChildrenOnly)) {
        return *registry;
    }
    return *new CallRegistry(signaling, &signaling);
}

CallRegistry::CallRegistry(SignalingService& signaling, QObject* parent)
    : QObject(parent), m_signaling(signaling) {
    connect(&signaling, &SignalingService::onCallingStatus, this,
            [this](const CallingStatus& status) { publish(status, status.sessionId()); });
    connect(&signaling, &SignalingService::onCallAccepted, this, [this](const CallAccepted& accepted) {
        publish(accepted, accepted.sessionId().value_or(QString()));
    });
    connect(&signaling, &SignalingService::onCallRejected, this,
            [this](const CallRejected& rejected) { publish(rejected, rejected.sessionId()); });
    connect(&signaling, &SignalingService::onCallError, this,
            [this](const CallError& error) { publish(error, error.sessionId()); });
    connect(&signaling, &SignalingService::onCallEnded, this,
            [this](const QString& sessionId) { publish(CallEnded(sessionId), sessionId); });
    // After the events published before it, such as the acceptance that made the session live.
    connect(
        &signaling, &SignalingService::onNegotiation, this,
        [this](const MediaNegotiation& message) { negotiate(message); }, Qt::QueuedConnection);
}

void CallRegistry::negotiate(const MediaNegotiation& message) {
    // Only the session the message names; one without an id of its own hears none.
    for (CallSession* session : std::as_const(m_sessions)) {
        if (session->state().sessionId() == message.sessionId) {
            session->negotiate(message);
        }
    }
}

void CallRegistry::warmUpFor(const QString& protocol) const {
    if (m_warmUp &&
        protocol::accessKindFromWire(protocol.toStdString()) == protocol::AccessKind::RemoteDesktop) {
        m_warmUp();
    }
}

std::shared_ptr<CallSession> CallRegistry::startSession(RemoteSessionInputs inputs) {
    warmUpFor(inputs.protocol);
    return add(new CallSession(*this, CallSession::Phase::Pending, std::move(inputs), std::nullopt));
}

std::shared_ptr<CallSession> CallRegistry::ring(const IncomingCall& call) {
    warmUpFor(call.protocol());
    return add(new CallSession(*this, CallSession::Phase::Ringing,
                               RemoteSessionInputs{.target = call.callerName(),
                                                   .ip = call.callerDeskId(),
                                                   .protocol = call.protocol(),
                                                   .sessionId = call.sessionId(),
                                                   .isHost = true,
                                                   .isIncoming = true},
                               IncomingRequest{.call = call}));
}

std::shared_ptr<CallSession> CallRegistry::add(CallSession* session) {
    m_sessions.append(session);
    // Let go without being ended, as when its dialog goes down with the window.
    connect(session, &QObject::destroyed, this, [this, session] { m_sessions.removeAll(session); });
    return std::shared_ptr<CallSession>(session);
}

void CallRegistry::remove(CallSession* session) {
    m_sessions.removeAll(session);
}

void CallRegistry::publish(const RemoteSessionState::Event& event, const QString& eventSessionId) {
    // As a queued connection of each session's own would: the event goes to the sessions listening
    // now, and each takes it once the publisher has returned, unless it has moved on by then
    // (answered, opened or ended).
    QList<Listener> listeners;
    for (CallSession* session : std::as_const(m_sessions)) {
        if (session->phase() == CallSession::Phase::Ringing || session->phase() == CallSession::Phase::Open) {
            listeners.append({session, session->phase()});
        }
    }
    if (listeners.isEmpty()) {
        return;
    }
    QMetaObject::invokeMethod(
        this, [this, event, eventSessionId, listeners] { route(event, eventSessionId, listeners); },
        Qt::QueuedConnection);
}

void CallRegistry::route(const RemoteSessionState::Event& event, const QString& eventSessionId,
                         const QList<Listener>& listeners) {
    const bool callerLeft = std::holds_alternative<CallEnded>(event) && !eventSessionId.isEmpty();
    for (const Listener& listener : listeners) {
        CallSession* session = listener.session;
        if (session == nullptr || session->phase() != listener.phase) {
            continue;
        }
        if (listener.phase == CallSession::Phase::Ringing) {
            // A request waiting for its answer hears only that its own caller has gone.
            if (callerLeft && eventSessionId == session->request()->call.sessionId()) {
                session->callerLeft();
            }
        } else if (!session->state().concernsAnotherSession(eventSessionId)) {
            // Everything but what names another session than the one it knows: so a call still
            // dialling takes the next "calling" as its own, and an event naming no session (the
            // server refusing a call request) reaches every open session.
            session->handle(event);
        }
    }
}

}  // namespace kelvor
