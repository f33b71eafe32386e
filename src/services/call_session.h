#pragma once

#include "services/call_records.h"
#include "services/live_media_link.h"
#include "services/remote_session_state.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <optional>

namespace kelvor {

class CallRegistry;
class SignalingService;

// What this desk knows of another desk's request while it waits for an answer.
struct IncomingRequest {
    IncomingCall call;
    // The caller hung up or left before the answer: there is nothing left to accept.
    bool hasCallerLeft = false;
};

// One call of this desk, from the moment it is placed or requested until this side ends it: its
// state, its one-second clock and the user's choices about it, with one signal for any change.
// CallRegistry makes it and brings it the call's events; the prompt and the session dialog render
// it and hand it the user's choices, which it sends to the signaling client.
class CallSession : public QObject {
    Q_OBJECT

public:
    enum class Phase {
        Ringing,   // another desk's request, not answered yet
        Pending,   // waits for its session dialog to open it
        Open,      // its session dialog follows it
        Finished,  // ended on this side: no event reaches it and it sends nothing more
    };

    static constexpr int kTickMs = 1000;

    Phase phase() const { return m_phase; }
    // What the session dialog shows; for a request, the host side it becomes once accepted.
    const RemoteSessionState& state() const { return m_state; }
    // Set for a call another desk requested.
    const std::optional<IncomingRequest>& request() const { return m_request; }
    // A request's first answer is its only one.
    bool isAnswered() const { return m_request && m_phase != Phase::Ringing; }

    // Answers a request: the acceptance leaves the session to its host dialog; false when there is
    // nothing left to accept. Declining sends the refusal, or nothing once the caller has left,
    // and ends the session.
    bool accept();
    void decline();

    // Its session dialog is shown: places the call, or on the called side starts the clock.
    void open();
    // End Session and Cancel: hangs up the known session, then ends it.
    void end();
    // Ends it without sending anything.
    void close();

    // A live "Remote Desktop" session's media while its registry carries media; none otherwise.
    LiveMediaLink* media() const { return m_media.get(); }

signals:
    void changed();

private:
    friend class CallRegistry;

    CallSession(CallRegistry& registry, Phase phase, RemoteSessionInputs inputs,
                std::optional<IncomingRequest> request);

    // From the registry: an event that concerns this session, or the request's caller leaving.
    void handle(const RemoteSessionState::Event& event);
    void callerLeft();
    void negotiate(const MediaNegotiation& message);
    // Starts the media when the session is live and its kind carries it; stops it once not live.
    void followMedia();
    void mediaFailed(const QString& reason);
    void finish();
    // None once the registry is gone: nothing is sent then.
    SignalingService* signaling() const;

    QPointer<CallRegistry> m_registry;
    Phase m_phase;
    RemoteSessionState m_state;
    std::optional<IncomingRequest> m_request;
    QTimer m_clock;
    std::unique_ptr<LiveMediaLink> m_media;
    // The other desk's key as the server vouched for it: from the request on the called side,
    // from the acceptance on the calling side.
    std::string m_peerPublicKey;
};

}  // namespace kelvor
