#include "services/live_media_link.h"

#include "services/signaling_service.h"

namespace kelvor {

LiveMediaLink::LiveMediaLink(SignalingService& signaling, QString sessionId, media::Role role,
                             const LiveMediaMaker& maker, QObject* parent)
    : QObject(parent)
    , m_signaling(signaling)
    , m_sessionId(std::move(sessionId))
    , m_role(role)
    , m_maker(maker) {
    m_options.role = role;
}

LiveMediaLink::~LiveMediaLink() = default;

bool LiveMediaLink::start() {
    QString error;
    if (m_maker) {
        m_peer = m_maker(m_options, *this, &error);
    }
    if (m_peer == nullptr || !m_peer->start()) {
        if (m_peer == nullptr) {
            QMetaObject::invokeMethod(
                this,
                [this] { emit mediaFailed(QStringLiteral("live media is not available on this desk")); },
                Qt::QueuedConnection);
        }
        return false;
    }
    return true;
}

void LiveMediaLink::handle(const MediaNegotiation& message) {
    if (m_peer == nullptr || message.sessionId != m_sessionId) {
        return;
    }
    switch (message.kind) {
        case MediaNegotiation::Kind::Offer:
            m_peer->setRemoteDescription("offer", message.sdp);
            break;
        case MediaNegotiation::Kind::Answer:
            m_peer->setRemoteDescription("answer", message.sdp);
            break;
        case MediaNegotiation::Kind::Candidate:
            m_peer->addRemoteCandidate(message.mediaLine, message.candidate);
            break;
    }
}

bool LiveMediaLink::readLatestFrame(media::FrameReader& reader) const {
    return m_peer != nullptr && m_peer->readLatestFrame(reader);
}

std::uint64_t LiveMediaLink::framesDecoded() const {
    return m_peer != nullptr ? m_peer->framesDecoded() : 0;
}

int LiveMediaLink::droppedMessages() const {
    return m_peer != nullptr ? m_peer->droppedMessages() : 0;
}

void LiveMediaLink::localDescription(const std::string& type, const std::string& sdp) {
    MediaNegotiation message;
    message.kind = type == "offer" ? MediaNegotiation::Kind::Offer : MediaNegotiation::Kind::Answer;
    message.sessionId = m_sessionId;
    message.sdp = sdp;
    m_signaling.sendNegotiation(message);
}

void LiveMediaLink::localCandidate(int mediaLine, const std::string& candidate) {
    MediaNegotiation message;
    message.kind = MediaNegotiation::Kind::Candidate;
    message.sessionId = m_sessionId;
    message.mediaLine = mediaLine;
    message.candidate = candidate;
    m_signaling.sendNegotiation(message);
}

void LiveMediaLink::connected() {
    m_isConnected = true;
    emit connectedChanged();
}

void LiveMediaLink::failed(const std::string& reason) {
    m_isConnected = false;
    emit mediaFailed(QString::fromStdString(reason));
}

void LiveMediaLink::frameArrived() {
    emit pictureArrived();
}

}  // namespace kelvor
