#pragma once

#include "services/live_media.h"
#include "services/media_negotiation.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace kelvor {

class SignalingService;

// Makes a peer of the media library (LiveMediaLibrary::createPeer in the program); none, with
// the reason in `error`, when it cannot.
using LiveMediaMaker = std::function<std::unique_ptr<media::Peer>(
    const media::PeerOptions& options, media::PeerListener& listener, QString* error)>;

// A live session's media: one peer of the media library, whose offer, answer and candidates go
// to the other party through the signaling client under the session's id.
class LiveMediaLink : public QObject, private media::PeerListener {
    Q_OBJECT

public:
    LiveMediaLink(SignalingService& signaling, QString sessionId, media::Role role,
                  const LiveMediaMaker& maker, QObject* parent = nullptr);
    ~LiveMediaLink() override;

    // Starts the peer; false (and failed() after this returns) when it cannot.
    bool start();
    // The other party's message for this session.
    void handle(const MediaNegotiation& message);

    media::Role role() const { return m_role; }
    bool isConnected() const { return m_isConnected; }
    // False before the first picture, and on the host.
    bool readLatestFrame(media::FrameReader& reader) const;
    std::uint64_t framesDecoded() const;
    // What the other party sent out of bounds.
    int droppedMessages() const;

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

    SignalingService& m_signaling;
    QString m_sessionId;
    media::Role m_role;
    media::PeerOptions m_options;
    LiveMediaMaker m_maker;
    std::unique_ptr<media::Peer> m_peer;
    bool m_isConnected = false;
};

}  // namespace kelvor
