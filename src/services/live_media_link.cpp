#include "services/live_media_link.h"

#include "protocol/media_fingerprint.h"
#include "services/ice_server_settings.h"
#include "services/signaling_service.h"

#include <chrono>

namespace kelvor {

namespace {

// A switch for the demo and the tests, never shown to users: two desks on one machine meet over
// loopback. Read once, so that a run never changes its mind.
bool isOnLoopbackOnly() {
    static const bool isSet = qgetenv("KELVOR_LIVE_LOOPBACK") == "1";
    return isSet;
}

// Short and the same whatever failed, as the other side may be the one at fault or the server.
const QString kUnverified = QStringLiteral("the other desk's identity could not be verified");

}  // namespace

LiveMediaLink::LiveMediaLink(SignalingService& signaling, QString sessionId, media::Role role,
                             bool acceptsInput, MediaIdentity identity, const LiveMediaMaker& maker,
                             QObject* parent)
    : QObject(parent)
    , m_signaling(signaling)
    , m_sessionId(std::move(sessionId))
    , m_role(role)
    , m_identity(std::move(identity))
    , m_maker(maker) {
    m_options.role = role;
    m_options.acceptsInput = acceptsInput;
    m_options.loopbackOnly = isOnLoopbackOnly();
    // The switch wins: a desk kept on loopback dials no server of its settings.
    if (!m_options.loopbackOnly) {
        const IceServerSettings servers = IceServerSettings::load();
        m_options.stunServer = servers.stunMediaUri().toStdString();
        m_options.turnServer = servers.turnMediaUri().toStdString();
    }
    m_moveTimer.setSingleShot(true);
    m_moveTimer.setInterval(kMoveIntervalMs);
    connect(&m_moveTimer, &QTimer::timeout, this, &LiveMediaLink::sendPendingMove);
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
    m_peer->setViewSize(m_viewWidth, m_viewHeight);
    return true;
}

void LiveMediaLink::handle(const MediaNegotiation& message) {
    if (m_peer == nullptr || m_isRefused || message.sessionId != m_sessionId) {
        return;
    }
    if (message.kind == MediaNegotiation::Kind::Candidate) {
        m_peer->addRemoteCandidate(message.mediaLine, message.candidate);
        return;
    }
    const bool isOffer = message.kind == MediaNegotiation::Kind::Offer;
    // A second description is the peer's to drop and count; the first one decides.
    if (!m_remoteFingerprint) {
        const std::optional<std::string> fingerprint = protocol::descriptionFingerprint(message.sdp);
        if (!fingerprint ||
            !protocol::verifyFingerprint(
                m_identity.peerPublicKey, message.sessionId.toStdString(),
                isOffer ? protocol::DescriptionRole::Offer : protocol::DescriptionRole::Answer, *fingerprint,
                message.signature)) {
            refuse(m_identity.peerPublicKey.empty()
                       ? QStringLiteral("the server vouched for no key of the other desk")
                       : kUnverified);
            return;
        }
        m_remoteFingerprint = fingerprint;
    }
    m_peer->setRemoteDescription(isOffer ? "offer" : "answer", message.sdp);
}

void LiveMediaLink::refuse(const QString& reason) {
    if (m_isRefused) {
        return;
    }
    m_isRefused = true;
    m_isConnected = false;
    m_pendingMove.reset();
    QMetaObject::invokeMethod(
        this, [this, reason] { emit mediaFailed(reason); }, Qt::QueuedConnection);
}

bool LiveMediaLink::readLatestFrame(media::FrameReader& reader) const {
    // Nothing of a party that has not shown it is the vouched desk.
    return m_peer != nullptr && m_isConnected && m_peer->readLatestFrame(reader);
}

namespace {

std::int64_t monotonicMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

void LiveMediaLink::notePainted(std::int64_t captureUnixMicros) {
    // A picture painted again (an expose, a resize) is not another frame.
    const std::uint64_t decoded = framesDecoded();
    if (decoded == m_paintedFrames) {
        return;
    }
    m_paintedFrames = decoded;
    const std::int64_t nowMicros = std::chrono::duration_cast<std::chrono::microseconds>(
                                       std::chrono::system_clock::now().time_since_epoch())
                                       .count();
    m_stats.notePainted(monotonicMs(), captureLatencyMs(captureUnixMicros, nowMicros));
}

std::optional<int> LiveMediaLink::framesPerSecond() const {
    return m_stats.framesPerSecond(monotonicMs());
}

std::optional<int> LiveMediaLink::latencyMs() const {
    return m_stats.latencyMs(monotonicMs());
}

void LiveMediaLink::setViewSize(int width, int height) {
    m_viewWidth = width;
    m_viewHeight = height;
    if (m_peer != nullptr) {
        m_peer->setViewSize(width, height);
    }
}

std::uint64_t LiveMediaLink::framesDecoded() const {
    return m_peer != nullptr ? m_peer->framesDecoded() : 0;
}

int LiveMediaLink::droppedMessages() const {
    return m_peer != nullptr ? m_peer->droppedMessages() : 0;
}

media::ScreenSize LiveMediaLink::remoteScreen() const {
    return m_peer != nullptr ? m_peer->remoteScreen() : media::ScreenSize{};
}

void LiveMediaLink::sendInput(const media::InputEvent& event) {
    if (m_peer == nullptr || !m_isConnected) {
        return;
    }
    if (event.kind == media::InputEvent::Kind::Move) {
        m_pendingMove = event;
        if (!m_moveTimer.isActive()) {
            m_moveTimer.start();
        }
        return;
    }
    sendPendingMove();
    m_peer->sendInput(event);
}

void LiveMediaLink::sendPendingMove() {
    if (m_pendingMove && m_peer != nullptr) {
        m_peer->sendInput(*m_pendingMove);
    }
    m_pendingMove.reset();
}

int LiveMediaLink::droppedInput() const {
    return m_peer != nullptr ? m_peer->droppedInput() : 0;
}

void LiveMediaLink::localDescription(const std::string& type, const std::string& sdp) {
    if (m_isRefused) {
        return;
    }
    MediaNegotiation message;
    message.kind = type == "offer" ? MediaNegotiation::Kind::Offer : MediaNegotiation::Kind::Answer;
    message.sessionId = m_sessionId;
    message.sdp = sdp;
    const std::optional<std::string> fingerprint = protocol::descriptionFingerprint(sdp);
    if (!m_identity.ownKey || !fingerprint) {
        refuse(QStringLiteral("this desk could not sign its media"));
        return;
    }
    message.signature = protocol::signFingerprint(*m_identity.ownKey, m_sessionId.toStdString(),
                                                  message.kind == MediaNegotiation::Kind::Offer
                                                      ? protocol::DescriptionRole::Offer
                                                      : protocol::DescriptionRole::Answer,
                                                  *fingerprint);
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
    if (m_isRefused || m_peer == nullptr) {
        return;
    }
    // The media stack takes whatever certificate the other end shows; only the signed one will do.
    const std::optional<std::string> presented =
        protocol::certificateFingerprint(m_peer->remoteCertificate());
    if (!m_remoteFingerprint || presented != m_remoteFingerprint) {
        refuse(kUnverified);
        return;
    }
    m_peer->admitRemote();
    m_isConnected = true;
    emit connectedChanged();
}

void LiveMediaLink::failed(const std::string& reason) {
    if (m_isRefused) {
        return;
    }
    m_isConnected = false;
    m_pendingMove.reset();
    emit mediaFailed(QString::fromStdString(reason));
}

void LiveMediaLink::frameArrived() {
    // Pictures decoded before the other party was let in are not shown; the next one is.
    if (m_isConnected) {
        emit pictureArrived();
    }
}

}  // namespace kelvor
