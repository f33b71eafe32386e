#pragma once

#include "protocol/desk_proof.h"
#include "services/live_media.h"
#include "services/live_stats.h"
#include "services/media_negotiation.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace kelvor {

class SignalingService;

// Makes a peer of the media library (LiveMediaLibrary::createPeer in the program); none, with
// the reason in `error`, when it cannot.
using LiveMediaMaker = std::function<std::unique_ptr<media::Peer>(
    const media::PeerOptions& options, media::PeerListener& listener, QString* error)>;

// Who the two ends of a live session are: the server vouched for the other desk's key, and this
// desk signs with its own.
struct MediaIdentity {
    // None: this desk cannot sign, and its session carries nothing.
    std::optional<protocol::DeskKey> ownKey;
    // Raw bytes; empty when the server vouched for none.
    std::string peerPublicKey;
};

// A live session's media: one peer of the media library, whose offer, answer and candidates go
// to the other party through the signaling client under the session's id. Its description goes
// out with this desk's signature over its DTLS fingerprint; the other party's is handed to the
// peer only once its signature holds for the vouched key, and the other party is let in (pictures
// shown, input sent or injected) only once the certificate it presents has that fingerprint.
class LiveMediaLink : public QObject, private media::PeerListener {
    Q_OBJECT

public:
    // Pointer moves go out at most once in this time, the newest of them: about one a frame.
    static constexpr int kMoveIntervalMs = 16;

    // `acceptsInput`: the host injects the viewer's mouse and keys.
    LiveMediaLink(SignalingService& signaling, QString sessionId, media::Role role, bool acceptsInput,
                  MediaIdentity identity, const LiveMediaMaker& maker, QObject* parent = nullptr);
    ~LiveMediaLink() override;

    // Starts the peer; false (and failed() after this returns) when it cannot.
    bool start();
    // The other party's message for this session.
    void handle(const MediaNegotiation& message);

    media::Role role() const { return m_role; }
    // Connected to the very desk the server vouched for.
    bool isConnected() const { return m_isConnected; }
    // False before the first picture, before the other party is let in, and on the host.
    bool readLatestFrame(media::FrameReader& reader) const;
    std::uint64_t framesDecoded() const;
    // What the other party sent out of bounds.
    int droppedMessages() const;
    // The view painted a picture; its capture time as the picture carried it.
    void notePainted(std::int64_t captureUnixMicros);
    // Over the last second; none before the first paint, or while no age is known.
    std::optional<int> framesPerSecond() const;
    std::optional<int> latencyMs() const;
    // The viewer's panel in device pixels, for the pictures to come in its size.
    void setViewSize(int width, int height);
    // Viewer: the host's screen, empty until it says; input goes only once it has.
    media::ScreenSize remoteScreen() const;
    // Viewer: sends an event to the host, a move held back until its interval is up (the newest
    // one wins) and sent ahead of any other event so that the order holds.
    void sendInput(const media::InputEvent& event);
    // Host: the viewer's input that was not injected.
    int droppedInput() const;

signals:
    void connectedChanged();
    void pictureArrived();
    // The media cannot be carried; the link has stopped.
    void mediaFailed(QString reason);

private:
    void localDescription(const std::string& type, const std::string& sdp) override;
    void localCandidate(int mediaLine, const std::string& candidate) override;
    void connected() override;
    void failed(const std::string& reason) override;
    void frameArrived() override;
    void sendPendingMove();
    // Ends the media for good; the owner hears it once this returns.
    void refuse(const QString& reason);

    SignalingService& m_signaling;
    QString m_sessionId;
    media::Role m_role;
    MediaIdentity m_identity;
    // The fingerprint the other party signed, once its description was taken.
    std::optional<std::string> m_remoteFingerprint;
    bool m_isRefused = false;
    media::PeerOptions m_options;
    LiveMediaMaker m_maker;
    std::unique_ptr<media::Peer> m_peer;
    bool m_isConnected = false;
    LiveStats m_stats;
    std::uint64_t m_paintedFrames = 0;
    int m_viewWidth = 0;
    int m_viewHeight = 0;
    std::optional<media::InputEvent> m_pendingMove;
    QTimer m_moveTimer;
};

}  // namespace kelvor
