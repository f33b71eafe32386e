#pragma once

#include "protocol/desk_id.h"
#include "protocol/desk_proof.h"
#include "protocol/messages.h"
#include "services/call_records.h"
#include "services/desk_registrations.h"
#include "services/media_negotiation.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWebSocketProtocol>

#include <functional>
#include <optional>
#include <string>

namespace kelvor {

class DeviceIdentity;
class SignalChannel;

// How long connect() lets the connection it replaces finish closing before it opens the new one:
// the server refuses a Desk ID while an earlier connection of it lives.
inline constexpr int kPreviousCloseWaitMs = 1000;

// How long an opening connection may take, from the start of connect() to the first frame: a server
// that accepts but never answers the upgrade, or upgrades and stays silent, counts as a close then.
inline constexpr int kOpenTimeoutMs = 10000;

// How long an opening connection may take, how often an open one is probed and how long a failed
// one waits. Tests shorten them.
struct SignalingTiming {
    int openTimeoutMs = kOpenTimeoutMs;
    int pingIntervalMs = 15000;
    int pongTimeoutMs = 10000;
    int reconnectDelayMs = 4000;
};

// This desk's one connection to the signaling server: registers by opening it and answering the
// server's challenge with the desk key, retries after any loss, turns received messages into
// signals and sends the call messages for the screens.
// Listeners connect with Qt::QueuedConnection, so an event reaches them after the publisher returns.
class SignalingService : public QObject {
    Q_OBJECT

public:
    enum class State {
        Unconfigured,  // no Desk ID: connect only closes
        Opening,       // a connection exists, no frame but the challenge received yet
        Live,          // frames arrive
        Waiting,       // the reconnect timer is pending
    };
    enum class Event {
        ConnectWithoutDeskId,
        ConnectStarted,
        FrameReceived,
        ConnectionLost,  // close, error, failed start, a missing pong or an opening past its bound
    };
    Q_ENUM(State)
    Q_ENUM(Event)
    // The connection's whole state table; every change of m_state goes through it.
    static State nextState(State state, Event event);

    // What the desk makes of a server's word that another device owns its Desk ID. Only a server
    // that has just checked this desk's proof can know that; a server that took the same proof
    // before, or anyone on the path of a plain connection, could be lying, and each new ID leaves
    // the old one bound to this key and dead.
    enum class OwnedElsewhereAnswer {
        DrawNewDeskId,
        KeepUnproved,                 // no proof went out on this connection
        KeepRegisteredBefore,         // this server took this key's proof for this ID before
        KeepRegistrationsUnreadable,  // whether it did is unknown
        KeepDrawnAlready,             // a new ID was drawn in this run already
        KeepKeyUnsaved,               // a new ID would be bound to a key lost at exit
    };
    Q_ENUM(OwnedElsewhereAnswer)
    struct OwnedElsewhereFacts {
        bool proved = false;
        DeskRegistrations::Lookup registration = DeskRegistrations::Lookup::NotRegistered;
        bool drawnThisRun = false;
        bool keySaved = false;
    };
    static OwnedElsewhereAnswer answerOwnedElsewhere(const OwnedElsewhereFacts& facts);

    // The one client shared by the whole program.
    static SignalingService& instance();

    // Fresh clients are for tests; the program uses instance().
    explicit SignalingService(SignalingTiming timing = {}, QObject* parent = nullptr);
    ~SignalingService() override;

    // Stores the Desk ID without spaces and the host name; an empty host or a port below 1 keeps
    // the previous value. Opens and closes nothing.
    void configure(const QString& deskId, const QString& host, int port);
    // Drops the current connection without reporting it and opens a new one (nothing without a
    // Desk ID) once the old one has closed, or kPreviousCloseWaitMs after asking it to.
    // Hides QObject::connect inside this class: use QObject::connect there.
    void connect();
    bool isConnected() const { return m_isConnected; }
    State state() const { return m_state; }

    // Sends one encoded frame, only while connected and Live; otherwise it is dropped silently.
    void sendJson(const std::string& frame);
    void requestCall(const QString& protocol, const QString& target);
    void acceptCall(const QString& sessionId);
    // An empty reason sends the usual "declined" text.
    void rejectCall(const QString& sessionId, const QString& reason = {});
    void hangup(const QString& sessionId);
    // The live media's offer, answer or candidate, relayed by the server to the session's other party.
    void sendNegotiation(const MediaNegotiation& message);

    // The key this desk proves its Desk ID with when the server challenges it, counted as saved;
    // without one, challenges load the key file (DeskKeyFile) until it gives a key, which is kept.
    void setDeskKey(protocol::DeskKey key);
    // The key this desk proves its ID with, which also signs its live sessions' media; none until
    // a challenge has loaded it.
    const std::optional<protocol::DeskKey>& deskKey() const { return m_deskKey; }

    // The one place the identity reaches the connection: configures from it now and again
    // whenever its Desk ID or server changes (connect() opens with the new values). The identity
    // also draws a new Desk ID, once in a run at most, when the server says another device owns
    // this one and answerOwnedElsewhere allows it. Without one, that refusal is only a lost
    // connection.
    void setIdentity(DeviceIdentity& identity);

    // Where the "[Signal] " lines go; standard output when none is set.
    void setLogSink(std::function<void(const QString&)> sink);

signals:
    void onConnectionChanged(bool connected);
    void onIncomingCall(kelvor::IncomingCall call);
    void onCallingStatus(kelvor::CallingStatus status);
    void onCallAccepted(kelvor::CallAccepted accepted);
    void onCallRejected(kelvor::CallRejected rejected);
    void onCallError(kelvor::CallError error);
    void onCallEnded(QString sessionId);
    // The other party's offer, answer or candidate for a live session's media.
    void onNegotiation(kelvor::MediaNegotiation message);
    // The server said another device owns this Desk ID, and the desk keeps it.
    void onDeskIdDisputed(QString deskId);

private:
    void change(Event event);
    // Drops the current connection without reporting anything of it, and asks it to close; true
    // when it closed at once.
    bool releaseChannel(QWebSocketProtocol::CloseCode code = QWebSocketProtocol::CloseCodeNormal,
                        const QString& reason = {});
    // Opens the connection now, or once the released one has finished closing.
    void openWhenPreviousClosed();
    void stopWaitingForClose();
    void openChannel();
    void channelClosed(const SignalChannel& channel);
    void frameReceived(const QString& text);
    void handleMessage(const protocol::ServerMessage& decoded);
    void answerChallenge(const protocol::Challenge& challenge);
    void deskIdOwnedElsewhere();
    // Records that the server took this connection's proof, unless it is recorded already.
    void recordRegistration();
    // Drops the current connection with a close of the desk's own and counts that as its loss.
    void closeChannel(QWebSocketProtocol::CloseCode code, const QString& reason);
    // Writes a line about a missing key once until a key is there: retries would repeat it.
    void logKeyProblem(const QString& line);
    void pingTick();
    // For a connection that will report nothing more: drops it and counts that as its close.
    void abandonChannel();
    void log(const QString& line) const;

    SignalingTiming m_timing;
    State m_state = State::Unconfigured;
    bool m_isConnected = false;
    SignalChannel* m_channel = nullptr;
    // The released connection while connect() waits for it to close; cleared by its close.
    QPointer<SignalChannel> m_closing;
    QTimer m_closeWaitTimer;
    QTimer m_reconnectTimer;
    QTimer m_openTimer;
    QTimer m_pingTimer;
    QTimer m_pongTimer;
    QString m_deskId;
    // The Desk ID in the current connection's address, which its proof must name, and its server.
    protocol::DeskId m_channelDeskId;
    QString m_channelServer;
    // Challenges the current connection has brought; only the first is answered.
    int m_challenges = 0;
    // The public key whose proof went out on the current connection.
    std::optional<std::string> m_provedKey;
    // The last registration recorded, as server, Desk ID and key, so a reconnect writes nothing.
    QString m_recordedRegistration;
    std::optional<protocol::DeskKey> m_deskKey;
    bool m_deskKeySaved = false;
    bool m_drawnThisRun = false;
    QStringList m_keyProblems;
    DeviceIdentity* m_identity = nullptr;
    QString m_deviceName;
    QString m_signalHost = QStringLiteral("127.0.0.1");
    int m_signalPort = 4001;
    std::function<void(const QString&)> m_logSink;
};

}  // namespace kelvor
