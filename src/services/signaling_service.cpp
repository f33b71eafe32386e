#include "services/signaling_service.h"

#include "protocol/connection_address.h"
#include "protocol/desk_id.h"
#include "protocol/desk_proof.h"
#include "protocol/message_codec.h"
#include "services/desk_key_file.h"
#include "services/device_identity.h"
#include "services/host_name.h"
#include "services/log_line.h"
#include "services/protocol_text.h"
#include "services/signal_channel.h"

#include <QUrl>

#include <cstdint>
#include <exception>
#include <string>
#include <utility>
#include <variant>

namespace kelvor {

namespace {

// A replaced connection gets this long to finish its closing handshake before it is deleted.
constexpr int kCloseGraceMs = 5000;

// Longest value a log line prints whole: whatever a server sends, a line stays short.
constexpr qsizetype kMaxLoggedChars = 64;
// A decode error's description ends with what the parser last read, which may be most of the
// frame; the room before it keeps the reason readable.
constexpr qsizetype kMaxLoggedErrorChars = 160;

QString forLog(const std::string& value, qsizetype maxChars = kMaxLoggedChars) {
    return loggedText(QString::fromStdString(value), maxChars);
}

// A Desk ID from the server, unchanged: the screens show what it sent.
QString receivedDeskId(const protocol::DeskId& deskId) {
    return QString::fromStdString(deskId.text());
}

}  // namespace

SignalingService::State SignalingService::nextState(State state, Event event) {
    switch (event) {
        case Event::ConnectWithoutDeskId:
            return State::Unconfigured;
        case Event::ConnectStarted:
            return State::Opening;
        case Event::FrameReceived:
            return (state == State::Opening || state == State::Live) ? State::Live : state;
        case Event::ConnectionLost:
            return state == State::Unconfigured ? State::Unconfigured : State::Waiting;
    }
    return state;
}

SignalingService::OwnedElsewhereAnswer SignalingService::answerOwnedElsewhere(
    const OwnedElsewhereFacts& facts) {
    using Lookup = DeskRegistrations::Lookup;
    if (!facts.proved) {
        return OwnedElsewhereAnswer::KeepUnproved;
    }
    if (facts.registration == Lookup::Registered) {
        return OwnedElsewhereAnswer::KeepRegisteredBefore;
    }
    if (facts.registration == Lookup::Unreadable) {
        return OwnedElsewhereAnswer::KeepRegistrationsUnreadable;
    }
    if (facts.drawnThisRun) {
        return OwnedElsewhereAnswer::KeepDrawnAlready;
    }
    if (!facts.keySaved) {
        return OwnedElsewhereAnswer::KeepKeyUnsaved;
    }
    return OwnedElsewhereAnswer::DrawNewDeskId;
}

SignalingService& SignalingService::instance() {
    // Never destroyed: the connection simply ends with the program.
    static SignalingService* const service = new SignalingService();
    return *service;
}

SignalingService::SignalingService(SignalingTiming timing, QObject* parent)
    : QObject(parent), m_timing(timing) {
    qRegisterMetaType<IncomingCall>();
    qRegisterMetaType<CallingStatus>();
    qRegisterMetaType<CallAccepted>();
    qRegisterMetaType<CallRejected>();
    qRegisterMetaType<CallError>();
    qRegisterMetaType<MediaNegotiation>();

    m_closeWaitTimer.setSingleShot(true);
    m_closeWaitTimer.setTimerType(Qt::PreciseTimer);
    m_closeWaitTimer.setInterval(kPreviousCloseWaitMs);
    QObject::connect(&m_closeWaitTimer, &QTimer::timeout, this, &SignalingService::openChannel);

    m_reconnectTimer.setSingleShot(true);
    // A retry must never come early, and a coarse timer may fire a little before its interval.
    m_reconnectTimer.setTimerType(Qt::PreciseTimer);
    m_reconnectTimer.setInterval(m_timing.reconnectDelayMs);
    QObject::connect(&m_reconnectTimer, &QTimer::timeout, this, &SignalingService::connect);

    m_pingTimer.setInterval(m_timing.pingIntervalMs);
    QObject::connect(&m_pingTimer, &QTimer::timeout, this, &SignalingService::pingTick);

    m_openTimer.setSingleShot(true);
    // A coarse timer may give up to 5% early; a slow server must get its whole bound.
    m_openTimer.setTimerType(Qt::PreciseTimer);
    m_openTimer.setInterval(m_timing.openTimeoutMs);
    // A server that never answers the upgrade, or upgrades and says nothing, would otherwise
    // hold the desk in Opening for ever.
    QObject::connect(&m_openTimer, &QTimer::timeout, this, &SignalingService::abandonChannel);

    m_pongTimer.setSingleShot(true);
    m_pongTimer.setInterval(m_timing.pongTimeoutMs);
    // A peer that vanished without a close (sleep, network change) leaves a half-open link that
    // never reports anything; the missing pong stands in for the close.
    QObject::connect(&m_pongTimer, &QTimer::timeout, this, &SignalingService::abandonChannel);
}

void SignalingService::abandonChannel() {
    stopWaitingForClose();
    if (SignalChannel* dead = std::exchange(m_channel, nullptr)) {
        dead->disconnect(this);
        dead->abort();
        dead->deleteLater();
    }
    change(Event::ConnectionLost);
}

SignalingService::~SignalingService() {
    // Children outlive this class's members; none of them may call back into it.
    for (SignalChannel* channel : findChildren<SignalChannel*>(Qt::FindDirectChildrenOnly)) {
        channel->disconnect(this);
    }
}

void SignalingService::configure(const QString& deskId, const QString& host, int port) {
    m_deskId = compactDeskId(deskId);
    m_deviceName = hostName();
    if (!host.isEmpty()) {
        m_signalHost = host;
    }
    if (port > 0) {
        m_signalPort = port;
    }
}

void SignalingService::connect() {
    m_reconnectTimer.stop();
    if (releaseChannel()) {
        log(QStringLiteral("[Signal] Closed the previous connection before connecting again"));
    }
    if (m_deskId.isEmpty()) {
        stopWaitingForClose();
        change(Event::ConnectWithoutDeskId);
        return;
    }
    change(Event::ConnectStarted);
    openWhenPreviousClosed();
}

bool SignalingService::releaseChannel(QWebSocketProtocol::CloseCode code, const QString& reason) {
    if (m_channel == nullptr) {
        return false;
    }
    // From here on nothing of the old connection is reported, its close included.
    SignalChannel* old = std::exchange(m_channel, nullptr);
    old->disconnect(this);
    QObject::connect(old, &SignalChannel::disconnected, old, &QObject::deleteLater);
    QTimer::singleShot(kCloseGraceMs, old, &QObject::deleteLater);
    if (old->state() == QAbstractSocket::UnconnectedState) {
        return false;
    }
    old->close(code, reason);
    if (old->state() == QAbstractSocket::UnconnectedState) {
        return true;
    }
    m_closing = old;
    return false;
}

void SignalingService::openWhenPreviousClosed() {
    if (m_closing.isNull()) {
        openChannel();
        return;
    }
    // A second connect() during the wait keeps the first one's bound.
    if (m_closeWaitTimer.isActive()) {
        return;
    }
    log(QStringLiteral("[Signal] Waiting up to %1 ms for the previous connection to close")
            .arg(kPreviousCloseWaitMs));
    QObject::connect(m_closing, &SignalChannel::disconnected, this, &SignalingService::openChannel);
    m_closeWaitTimer.start();
}

void SignalingService::stopWaitingForClose() {
    m_closeWaitTimer.stop();
    if (SignalChannel* closing = m_closing.data()) {
        closing->disconnect(this);
    }
    m_closing.clear();
}

void SignalingService::openChannel() {
    stopWaitingForClose();
    QString address;
    m_channelDeskId = protocol::DeskId(m_deskId.toStdString());
    m_channelServer = DeskRegistrations::serverName(m_signalHost, m_signalPort);
    m_challenges = 0;
    m_provedKey.reset();
    try {
        address = QString::fromStdString(protocol::connectionAddress(
            m_signalHost.toStdString(), m_signalPort, m_channelDeskId, m_deviceName.toStdString()));
    } catch (const std::exception&) {
        change(Event::ConnectionLost);
        return;
    }
    // The server's own limit: a larger message is refused before it is gathered, and the close
    // that follows brings the usual retry.
    m_channel = SignalChannel::create(QUrl(address), static_cast<qint64>(protocol::kMaxFrameBytes), this);
    QObject::connect(m_channel, &SignalChannel::textMessageReceived, this, &SignalingService::frameReceived);
    QObject::connect(m_channel, &SignalChannel::disconnected, this,
                     [this, channel = m_channel] { channelClosed(*channel); });
    QObject::connect(m_channel, &SignalChannel::errorOccurred, this,
                     [this] { change(Event::ConnectionLost); });
    QObject::connect(m_channel, &SignalChannel::pong, this, [this] { m_pongTimer.stop(); });
    // Probing starts with the upgrade, so a link that dies before the first frame is noticed too.
    QObject::connect(m_channel, &SignalChannel::connected, this, [this] { m_pingTimer.start(); });
    // An address Qt refuses reports its error from inside open(), which the handlers above take.
    m_channel->open(QUrl(address));
}

void SignalingService::change(Event event) {
    const State previous = m_state;
    m_state = nextState(previous, event);
    switch (event) {
        case Event::ConnectWithoutDeskId:
            m_openTimer.stop();
            m_pingTimer.stop();
            m_pongTimer.stop();
            break;
        case Event::ConnectStarted:
            m_openTimer.start();
            m_pingTimer.stop();
            m_pongTimer.stop();
            break;
        case Event::FrameReceived:
            if (m_state == State::Live && previous != State::Live) {
                m_openTimer.stop();
            }
            if (m_state == State::Live && !m_isConnected) {
                m_isConnected = true;
                emit onConnectionChanged(true);
            }
            break;
        case Event::ConnectionLost:
            if (m_state == State::Waiting) {
                m_openTimer.stop();
                m_pingTimer.stop();
                m_pongTimer.stop();
                m_isConnected = false;
                // Restarted by every report, so the close and the error of one failure lead to
                // one attempt, a full delay after the later of the two.
                m_reconnectTimer.start();
                emit onConnectionChanged(false);
            }
            break;
    }
}

void SignalingService::channelClosed(const SignalChannel& channel) {
    // Only this refusal may mean the ID itself is lost; every other close is retried as it is.
    if (channel.closeCode() == static_cast<quint16>(QWebSocketProtocol::CloseCodePolicyViolated) &&
        channel.closeReason().toStdString() == protocol::kDeskIdOwnedElsewhere) {
        deskIdOwnedElsewhere();
    }
    change(Event::ConnectionLost);
}

void SignalingService::deskIdOwnedElsewhere() {
    const QString deskId = QString::fromStdString(m_channelDeskId.compact());
    log(QStringLiteral("[Signal] Desk ID %1 is owned by another device").arg(deskId));
    if (m_identity == nullptr) {
        return;
    }
    const auto logLine = [this](const QString& line) {
        log(line);
    };
    const OwnedElsewhereFacts facts{
        .proved = m_provedKey.has_value(),
        .registration = m_provedKey ? DeskRegistrations::find(m_channelServer, deskId, *m_provedKey, logLine)
                                    : DeskRegistrations::Lookup::NotRegistered,
        .drawnThisRun = m_drawnThisRun,
        .keySaved = m_deskKeySaved,
    };
    QString kept;
    switch (answerOwnedElsewhere(facts)) {
        case OwnedElsewhereAnswer::DrawNewDeskId: {
            m_drawnThisRun = true;
            // The identity announces the new ID, which reconfigures this client before the retry.
            const bool saved = m_identity->drawNewDeskId();
            log(saved ? QStringLiteral("[Signal] Drew the new Desk ID %1").arg(m_deskId)
                      : QStringLiteral(
                            "[Signal] Drew the new Desk ID %1; the identity file could not be written")
                            .arg(m_deskId));
            return;
        }
        case OwnedElsewhereAnswer::KeepUnproved:
            kept = QStringLiteral("the refusal came before this desk proved it");
            break;
        case OwnedElsewhereAnswer::KeepRegisteredBefore:
            kept = QStringLiteral("%1 took this desk's proof for it before").arg(m_channelServer);
            break;
        case OwnedElsewhereAnswer::KeepRegistrationsUnreadable:
            kept = QStringLiteral("the record of its registrations could not be read");
            break;
        case OwnedElsewhereAnswer::KeepDrawnAlready:
            kept = QStringLiteral("a new one was drawn in this run already");
            break;
        case OwnedElsewhereAnswer::KeepKeyUnsaved:
            kept = QStringLiteral("the desk key could not be saved, so a new ID would not last");
            break;
    }
    log(QStringLiteral("[Signal] Keeping Desk ID %1: %2").arg(deskId, kept));
    emit onDeskIdDisputed(deskId);
}

void SignalingService::frameReceived(const QString& text) {
    protocol::ServerMessage decoded;
    try {
        decoded = protocol::decodeServerMessage(text.toStdString());
    } catch (const std::exception& error) {
        decoded = protocol::DecodeError{error.what()};
    }
    // The challenge is part of the opening: the desk is connected, and may send, once the server
    // has taken its proof and says so in the next frame.
    const auto* challenge = std::get_if<protocol::Challenge>(&decoded);
    if (challenge != nullptr && ++m_challenges > 1) {
        // A server that asks again and again would have the desk sign for ever.
        log(QStringLiteral("[Signal] The server challenged this desk again on one connection; closing it"));
        closeChannel(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("second challenge"));
        return;
    }
    if (challenge != nullptr && m_state == State::Opening) {
        answerChallenge(*challenge);
        return;
    }
    change(Event::FrameReceived);
    if (m_state == State::Live) {
        handleMessage(decoded);
    }
}

void SignalingService::pingTick() {
    if (m_channel == nullptr) {
        return;
    }
    m_channel->ping();
    if (!m_pongTimer.isActive()) {
        m_pongTimer.start();
    }
}

void SignalingService::handleMessage(const protocol::ServerMessage& decoded) {
    std::visit(protocol::Overloaded{
                   // Only an opening connection proves itself again.
                   [](const protocol::Challenge&) {},
                   [this](const protocol::Registered& message) {
                       log(QStringLiteral("[Signal] Registered deskId=") + forLog(message.deskId.text()) +
                           QStringLiteral(", online=") + forLog(message.totalOnline));
                       recordRegistration();
                   },
                   [this](const protocol::IncomingCall& message) {
                       emit onIncomingCall(IncomingCall(
                           QString::fromStdString(message.sessionId), receivedDeskId(message.callerDeskId),
                           QString::fromStdString(message.callerName),
                           QString::fromStdString(message.protocol), message.peerPublicKey));
                   },
                   [this](const protocol::CallingStatus& message) {
                       emit onCallingStatus(CallingStatus(QString::fromStdString(message.sessionId),
                                                          receivedDeskId(message.targetDeskId),
                                                          QString::fromStdString(message.targetName)));
                   },
                   [this](const protocol::CallAccepted& message) {
                       emit onCallAccepted(CallAccepted(
                           message.sessionId ? std::optional(QString::fromStdString(*message.sessionId))
                                             : std::nullopt,
                           message.peerPublicKey));
                   },
                   [this](const protocol::CallRejected& message) {
                       emit onCallRejected({QString::fromStdString(message.reason),
                                            QString::fromStdString(message.sessionId.value_or(""))});
                   },
                   [this](const protocol::CallError& message) {
                       emit onCallError({QString::fromStdString(message.message),
                                         QString::fromStdString(message.sessionId.value_or(""))});
                   },
                   [this](const protocol::PeerLeft& message) {
                       emit onCallEnded(QString::fromStdString(message.sessionId));
                   },
                   [this](const protocol::PeerHungUp& message) {
                       emit onCallEnded(QString::fromStdString(message.sessionId));
                   },
                   [this](const protocol::Relayed& message) {
                       // Input and ready are not carried through the server.
                       if (std::optional<MediaNegotiation> negotiation = decodeNegotiation(message)) {
                           emit onNegotiation(std::move(*negotiation));
                       }
                   },
                   [](const protocol::Ignored&) {},
                   [this](const protocol::DecodeError& error) {
                       log(QStringLiteral("[Signal] JSON parse error: ") +
                           forLog(error.description, kMaxLoggedErrorChars));
                   },
               },
               decoded);
}

void SignalingService::answerChallenge(const protocol::Challenge& challenge) {
    if (!m_deskKey) {
        // Read on the first challenge rather than at start: it costs the window nothing.
        DeskKeyFile::Loaded loaded = DeskKeyFile::load([this](const QString& line) { logKeyProblem(line); });
        m_deskKey = std::move(loaded.key);
        m_deskKeySaved = loaded.saved;
    }
    if (!m_deskKey) {
        // A key out of reach for now (held, refused, an I/O error) may be back by the retry; a new
        // one would cost the desk its ID.
        logKeyProblem(
            QStringLiteral("[Signal] No desk key to answer the server's challenge; trying again later"));
        closeChannel(QWebSocketProtocol::CloseCodeNormal, {});
        return;
    }
    m_keyProblems.clear();
    m_provedKey = m_deskKey->publicKey();
    // The proof names the server as this connection dialled it, so that no other server it could
    // be passed on to takes it.
    const QUrl dialled = m_channel->requestUrl();
    const protocol::DialledServer server{
        dialled.host(QUrl::FullyEncoded).toStdString(),
        static_cast<std::uint16_t>(dialled.port(dialled.scheme() == QLatin1String("wss") ? 443 : 80))};
    // Straight to the connection: sendJson lets nothing through before the desk is registered.
    m_channel->sendTextMessage(QString::fromStdString(protocol::encode(protocol::Proof{
        *m_provedKey, m_deskKey->sign(protocol::proofMessage(server, m_channelDeskId, challenge.nonce)),
        server})));
}

void SignalingService::closeChannel(QWebSocketProtocol::CloseCode code, const QString& reason) {
    releaseChannel(code, reason);
    change(Event::ConnectionLost);
}

void SignalingService::recordRegistration() {
    if (!m_provedKey) {
        return;
    }
    const QString deskId = QString::fromStdString(m_channelDeskId.compact());
    const QString registration = m_channelServer + QLatin1Char('\n') + deskId + QLatin1Char('\n') +
                                 QString::fromLatin1(QByteArray::fromStdString(*m_provedKey).toHex());
    if (registration == m_recordedRegistration) {
        return;
    }
    if (DeskRegistrations::add(m_channelServer, deskId, *m_provedKey,
                               [this](const QString& line) { log(line); })) {
        m_recordedRegistration = registration;
    }
}

void SignalingService::logKeyProblem(const QString& line) {
    if (!m_keyProblems.contains(line)) {
        m_keyProblems.append(line);
        log(line);
    }
}

void SignalingService::setDeskKey(protocol::DeskKey key) {
    m_deskKey = std::move(key);
    m_deskKeySaved = true;
}

void SignalingService::sendJson(const std::string& frame) {
    // Not while a new connection opens, even with the flag still up from the last one: the server
    // takes nothing before the proof.
    if (m_channel == nullptr || !m_isConnected || m_state != State::Live) {
        return;
    }
    m_channel->sendTextMessage(QString::fromStdString(frame));
}

void SignalingService::requestCall(const QString& protocol, const QString& target) {
    sendJson(protocol::encode(protocol::CallRequest{protocol::DeskId(target.toStdString()),
                                                    protocol::DeskId(m_deskId.toStdString()),
                                                    m_deviceName.toStdString(), protocol.toStdString()}));
}

void SignalingService::acceptCall(const QString& sessionId) {
    sendJson(protocol::encode(protocol::AcceptCall{sessionId.toStdString()}));
}

void SignalingService::rejectCall(const QString& sessionId, const QString& reason) {
    sendJson(protocol::encode(protocol::RejectCall{sessionId.toStdString(), reason.toStdString()}));
}

void SignalingService::sendNegotiation(const MediaNegotiation& message) {
    sendJson(encodeNegotiation(message));
}

void SignalingService::hangup(const QString& sessionId) {
    sendJson(protocol::encode(protocol::HangUp{sessionId.toStdString()}));
}

void SignalingService::setIdentity(DeviceIdentity& identity) {
    if (m_identity != nullptr) {
        m_identity->disconnect(this);
    }
    m_identity = &identity;
    const auto configureFromIdentity = [this] {
        configure(m_identity->deskId(), m_identity->signalHost(), m_identity->signalPort());
    };
    configureFromIdentity();
    // Direct, so the values hold by the time the identity's writer returns and connects.
    QObject::connect(m_identity, &DeviceIdentity::deskIdChanged, this, configureFromIdentity);
    QObject::connect(m_identity, &DeviceIdentity::signalServerChanged, this, configureFromIdentity);
}

void SignalingService::setLogSink(std::function<void(const QString&)> sink) {
    m_logSink = std::move(sink);
}

void SignalingService::log(const QString& line) const {
    if (m_logSink) {
        m_logSink(line);
        return;
    }
    writeLogLine(line);
}

}  // namespace kelvor
