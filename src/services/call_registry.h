#pragma once

#include "services/call_records.h"
#include "services/call_session.h"
#include "services/live_media_link.h"
#include "services/remote_session_state.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <memory>

namespace kelvor {

class SignalingService;

// This desk's calls: listens once to the signaling client's call events and brings each to the
// sessions it concerns. The prompts and session dialogs share the sessions it makes; a session
// leaves the registry when this side ends it or when the last one holding it lets it go.
class CallRegistry : public QObject {
    Q_OBJECT

public:
    // The program's, on SignalingService::instance().
    static CallRegistry& instance();
    // The registry of a client: made on first use and kept for as long as the client lives.
    static CallRegistry& of(SignalingService& signaling);

    // A registry of its own for a test; screens use of() or instance().
    explicit CallRegistry(SignalingService& signaling, QObject* parent = nullptr);

    // A session dialog's call (placed by this desk, or the called side opened directly), followed
    // from the moment its dialog opens it.
    std::shared_ptr<CallSession> startSession(RemoteSessionInputs inputs);
    // Another desk's request, followed while it rings and, once accepted, as its host side.
    std::shared_ptr<CallSession> ring(const IncomingCall& call);

    // The sessions not ended yet.
    qsizetype count() const { return m_sessions.size(); }
    SignalingService& signaling() const { return m_signaling; }

    // Live "Remote Desktop" sessions carry the screen through peers of this maker; without one
    // (tests, unless they set it) they carry nothing. `warmUp` runs when such a call is placed or
    // rings, ahead of its going live.
    void setLiveMedia(LiveMediaMaker maker, std::function<void()> warmUp = {}) {
        m_liveMedia = std::move(maker);
        m_warmUp = std::move(warmUp);
    }
    const LiveMediaMaker& liveMedia() const { return m_liveMedia; }

private:
    friend class CallSession;

    // A session that listened when an event was published, in the phase it was in then.
    struct Listener {
        QPointer<CallSession> session;
        CallSession::Phase phase;
    };

    std::shared_ptr<CallSession> add(CallSession* session);
    void remove(CallSession* session);
    void publish(const RemoteSessionState::Event& event, const QString& eventSessionId);
    void route(const RemoteSessionState::Event& event, const QString& eventSessionId,
               const QList<Listener>& listeners);

    void negotiate(const MediaNegotiation& message);
    void warmUpFor(const QString& kind) const;

    SignalingService& m_signaling;
    QList<CallSession*> m_sessions;
    LiveMediaMaker m_liveMedia;
    std::function<void()> m_warmUp;
};

}  // namespace kelvor
