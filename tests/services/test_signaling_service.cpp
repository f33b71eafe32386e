/*
 * Drives the signaling client through its whole life against two kinds of server: a scripted
 * WebSocket peer, where a test chooses each frame, close and silence, and a real signaling server,
 * where two desks can call each other. Frames and closes go in at the server end; what comes out
 * is checked as recorded events, log lines, the client's state and the frames the peer received.
 * Recorded events arrive through the event loop, so tests poll for them and often send a sentinel
 * frame last to show that nothing else was published before it. Greetings and settings have to be
 * in place before connect(), because the peer greets a connection as soon as it opens. Timing
 * presets keep pings and retries either quick enough to watch or too slow to interfere.
 */
#include "protocol/connection_address.h"
#include "protocol/desk_proof.h"
#include "protocol/message_codec.h"
#include "raw_web_socket_peer.h"
#include "services/desk_key_file.h"
#include "services/desk_registrations.h"
#include "services/device_identity.h"
#include "services/host_name.h"
#include "services/signaling_service.h"
#include "support/signal_server_fixture.h"
#include "support/test_environment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <optional>

// The data tables keep these two types in columns, and Qt Test stores columns as QVariant, which
// needs the types declared. The macro has to stand at global scope, outside the namespaces below.
Q_DECLARE_METATYPE(kelvor::SignalingTiming)
Q_DECLARE_METATYPE(kelvor::DeskRegistrations::Lookup)

using kelvor::SignalingService;
using kelvor::test::RawWebSocketPeer;

namespace {

using State = SignalingService::State;
using Event = SignalingService::Event;

// The opening bound is not named here, so it keeps its default, which boundsTheOpening pins at
// 10000 ms. A missing pong or a retry shows after about 300 ms, well inside the 5 s that QTRY
// macros wait by default.
constexpr kelvor::SignalingTiming kQuickTiming{
    .pingIntervalMs = 100, .pongTimeoutMs = 300, .reconnectDelayMs = 300};
// Long enough that no ping or retry happens during a test that does not look for one.
constexpr kelvor::SignalingTiming kSlowTiming{
    .openTimeoutMs = 600000, .pingIntervalMs = 600000, .pongTimeoutMs = 600000, .reconnectDelayMs = 600000};

// Names the same Desk ID that RawSetup configures. The log tests read both values back from it, as
// in "deskId=824631908, online=2".
const QByteArray kRegistered = R"({"type":"registered","deskId":"824631908","totalOnline":2})";
// Sent last: once its event arrives, every event published before it has arrived too.
const QByteArray kSentinel = R"({"type":"call-error","message":"sentinel"})";

// Listens to all seven streams the way screens do (queued) and writes each event as one line.
class EventRecorder : public QObject {
public:
    // Every connection has this recorder as its receiver, so the queued calls are posted to one
    // object and run in the order the signals were emitted, even across different signals. That is
    // what lets tests compare the whole list, and what makes the sentinel work. Nothing is
    // recorded until the event loop runs, so a check straight after a call sees the old list.
    explicit EventRecorder(SignalingService& service) {
        const auto queued = Qt::QueuedConnection;
        QObject::connect(
            &service, &SignalingService::onConnectionChanged, this,
            [this](bool connected) { add("connection", connected ? "true" : "false"); }, queued);
        QObject::connect(
            &service, &SignalingService::onIncomingCall, this,
            [this](const kelvor::IncomingCall& call) {
                add("incoming", call.sessionId() + '|' + call.callerDeskId() + '|' + call.callerName() + '|' +
                                    call.protocol());
            },
            queued);
        QObject::connect(
            &service, &SignalingService::onCallingStatus, this,
            [this](const kelvor::CallingStatus& status) {
                add("calling", status.sessionId() + '|' + status.targetDeskId() + '|' + status.targetName());
            },
            queued);
        QObject::connect(
            &service, &SignalingService::onCallAccepted, this,
            [this](const kelvor::CallAccepted& accepted) {
                // An absent session id is written as "(none)", so it can be told apart from one
                // that is present but empty.
                add("accepted", accepted.sessionId().value_or(QStringLiteral("(none)")));
            },
            queued);
        // "|" and the session id follow only when the event names one.
        const auto withSession = [](const QString& text, const QString& sessionId) {
            return sessionId.isEmpty() ? text : text + '|' + sessionId;
        };
        QObject::connect(
            &service, &SignalingService::onCallRejected, this,
            [this, withSession](const kelvor::CallRejected& rejected) {
                add("rejected", withSession(rejected.reason(), rejected.sessionId()));
            },
            queued);
        QObject::connect(
            &service, &SignalingService::onCallError, this,
            [this, withSession](const kelvor::CallError& error) {
                add("error", withSession(error.message(), error.sessionId()));
            },
            queued);
        QObject::connect(
            &service, &SignalingService::onCallEnded, this,
            [this](const QString& sessionId) { add("ended", sessionId); }, queued);
    }

    // Lines in order of delivery, each "stream:value", for example "rejected:Busy|s5". Tests read
    // this directly and nothing clears it, so indexes count from the first event of the setup.
    QStringList events;

private:
    void add(const char* stream, const QString& value) { events.append(QLatin1String(stream) + ':' + value); }
};

// A fresh client pointed at a raw peer, with its log lines captured.
struct RawSetup {
    // Configures the client but does not connect, so a test can still set the peer's greeting or
    // an identity first. The ID is given with spaces, as a user might type it, while requests and
    // logs are expected to show 824631908.
    explicit RawSetup(kelvor::SignalingTiming timing = kSlowTiming) : service(timing), recorder(service) {
        service.setLogSink([this](const QString& line) { log.append(line); });
        service.configure(QStringLiteral("824 631 908"), QStringLiteral("127.0.0.1"), peer.port());
    }

    // Declared first, so it exists before the service is built and is destroyed after it. The peer
    // likewise comes before the constructor body, which needs its port.
    kelvor::test::TemporaryAppData appData;
    RawWebSocketPeer peer;
    SignalingService service;
    EventRecorder recorder;
    QStringList log;
};

// One desk on the real server: a fresh client, live before the test goes on.
struct Desk {
    // connect() only starts the opening here, so each test that needs a live desk polls for it.
    // Unlike RawSetup this holds no TemporaryAppData: the test creates one before its desks, and
    // two desks of one test share it.
    Desk(const QString& deskId, quint16 port, kelvor::SignalingTiming timing = kSlowTiming)
        : service(timing), recorder(service) {
        service.setLogSink([this](const QString& line) { log.append(line); });
        service.configure(deskId, QStringLiteral("127.0.0.1"), port);
        service.connect();
    }

    SignalingService service;
    EventRecorder recorder;
    QStringList log;
};

// The session id out of a "calling:id|target|name" line.
QString sessionOf(const QString& event) {
    // Takes what follows the first colon, then what stands before the first bar:
    // "calling:abc|222222222|Lab" becomes "abc|222222222|Lab" and then "abc". A colon inside the
    // id would survive, a bar would cut it short.
    return event.section(':', 1).section('|', 0, 0);
}

// The frame with its '@' replaced by the value.
QByteArray withValue(QByteArray frame, const QByteArray& value) {
    // Replaces each '@' in the frame, so a template should hold that character just where the
    // value belongs. The frame is a copy, which leaves the caller's template usable again.
    return frame.replace('@', value);
}

// A file that cannot be opened gives the same result as an empty one. Tests use this to compare
// the identity file byte for byte before and after a refusal.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Goes through the program's own codec instead of a handwritten string, so the challenge follows
// the protocol if its encoding changes.
QByteArray challengeFrame(const std::string& nonce) {
    return QByteArray::fromStdString(kelvor::protocol::encode(kelvor::protocol::Challenge{nonce}));
}

// The proof a frame holds; an empty one when the frame is anything else.
kelvor::protocol::Proof proofIn(const QByteArray& frame) {
    const auto decoded = kelvor::protocol::decodeDeskMessage(frame.toStdString());
    const auto* proof = std::get_if<kelvor::protocol::Proof>(&decoded);
    return proof ? *proof : kelvor::protocol::Proof{};
}

// The server's word that another device owns the Desk ID, as it closes the newest connection.
void closeAsOwnedElsewhere(RawWebSocketPeer& peer) {
    // Both the code and the exact text matter. drawsANewDeskIdOnlyWhenAnotherDeviceOwnsIt shows
    // that 1000 with this text, or 1008 with one more character, does not count as this refusal.
    peer.closeNewest(1008, "desk id owned by another device");
}

// A client set up as the program sets it up: with an identity read from the seeded file and the
// key from the key file.
struct DeskWithIdentity : RawSetup {
    // The order matters: the file is seeded before it is loaded, and its bytes are kept before the
    // service gets the identity, so "seeded" is what the disk held before the client could change
    // anything. The quick timing lets several refusals and retries pass within one test.
    DeskWithIdentity() : RawSetup(kQuickTiming) {
        appData.seedIdentity(QStringLiteral("824631908"), peer.port());
        seeded = readAll(appData.identityFile());
        identity.load();
        service.setIdentity(identity);
    }

    kelvor::DeviceIdentity identity;
    QByteArray seeded;
    // Counts the refusals after which the desk kept its ID; one answered by drawing a new ID adds
    // nothing here. The signal's first argument is the Desk ID in question. The service belongs to
    // the base, so it already exists when this spy is initialised.
    QSignalSpy disputed{&service, &SignalingService::onDeskIdDisputed};
};

QStringList texts(const QList<QByteArray>& frames) {
    QStringList result;
    for (const QByteArray& frame : frames) {
        result.append(QString::fromUtf8(frame));
    }
    return result;
}

}  // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data fills a table first,
// and its partner then runs once per row, fetching columns by name, so a column and its QFETCH
// variable must be renamed together.
class TestSignalingService : public QObject {
    Q_OBJECT

private slots:
    // The table pins three rules. Starting a connection leads to Opening from wherever it is tried
    // here, a loss leads to Waiting unless there is no configuration, and a frame makes the client
    // Live only if it was opening or live already.
    void stateTable_data() {
        QTest::addColumn<State>("state");
        QTest::addColumn<Event>("event");
        QTest::addColumn<State>("expected");

        QTest::newRow("configured connect opens")
            << State::Unconfigured << Event::ConnectStarted << State::Opening;
        QTest::newRow("connect without ID")
            << State::Unconfigured << Event::ConnectWithoutDeskId << State::Unconfigured;
        QTest::newRow("nothing to lose unconfigured")
            << State::Unconfigured << Event::ConnectionLost << State::Unconfigured;
        QTest::newRow("first frame") << State::Opening << Event::FrameReceived << State::Live;
        QTest::newRow("opening fails") << State::Opening << Event::ConnectionLost << State::Waiting;
        QTest::newRow("later frames") << State::Live << Event::FrameReceived << State::Live;
        QTest::newRow("live connection lost") << State::Live << Event::ConnectionLost << State::Waiting;
        QTest::newRow("connect while live") << State::Live << Event::ConnectStarted << State::Opening;
        QTest::newRow("ID removed while live")
            << State::Live << Event::ConnectWithoutDeskId << State::Unconfigured;
        QTest::newRow("retry") << State::Waiting << Event::ConnectStarted << State::Opening;
        // A refused attempt reports an error and a close for the same failure. The second report
        // has to leave Waiting as it is, or one failure could count as two.
        QTest::newRow("second report of one failure")
            << State::Waiting << Event::ConnectionLost << State::Waiting;
        // A frame that turns up after its connection was given up must not make the client look
        // live without a connection behind it.
        QTest::newRow("no frame after the loss") << State::Waiting << Event::FrameReceived << State::Waiting;
    }

    void stateTable() {
        QFETCH(State, state);
        QFETCH(Event, event);
        QFETCH(State, expected);
        QCOMPARE(SignalingService::nextState(state, event), expected);
    }

    // Checks two ways of having no Desk ID: a client that was never configured, and one whose ID
    // was taken away again. Neither may reach the peer or publish anything, not even a "false".
    void connectWithoutDeskIdOpensNothing() {
        RawSetup setup;
        SignalingService fresh(kSlowTiming);
        QSignalSpy changes(&fresh, &SignalingService::onConnectionChanged);
        fresh.connect();
        // RawSetup has already configured an ID, and this empties it. An empty host or a zero port
        // would keep the earlier values, but an empty Desk ID does replace the old one.
        setup.service.configure(QString(), QString(), 0);
        setup.service.connect();
        setup.peer.sendText({});
        // That nothing happens cannot be polled for, so the test gives the event loop a fixed time
        // in which a stray connection or event would show.
        QTest::qWait(100);
        QCOMPARE(fresh.state(), State::Unconfigured);
        QCOMPARE(setup.service.state(), State::Unconfigured);
        QVERIFY(changes.isEmpty());
        QVERIFY(setup.recorder.events.isEmpty());
        QVERIFY(setup.peer.arrivalsMs().isEmpty());
    }

    // The first frame makes the client connected and publishes true. The frames after it must not
    // publish it again, which the exact two-entry event list proves.
    void registersAndPublishesTrueOnce() {
        RawSetup setup;
        // An empty host and a port below 1 keep what was configured before.
        setup.service.configure(QStringLiteral("824 631 908"), QString(), 0);
        setup.service.configure(QStringLiteral("824 631 908"), QString(), -5);
        // The peer sends these frames on each new connection, in this order. The offer in the
        // middle has to pass without an event or a log line, and the sentinel shows that it did.
        setup.peer.setGreeting({kRegistered, R"({"type":"offer"})", kSentinel});
        setup.service.connect();

        QTRY_COMPARE(setup.recorder.events, QStringList({"connection:true", "error:sentinel"}));
        QCOMPARE(setup.peer.requestTargets(),
                 QStringList("/desktop?deskId=824631908&name=" +
                             QString::fromStdString(
                                 kelvor::protocol::percentEncode(kelvor::hostName().toStdString())) +
                             "&os=windows"));
        QCOMPARE(setup.log, QStringList("[Signal] Registered deskId=824631908, online=2"));
        QVERIFY(setup.service.isConnected());
        QCOMPARE(setup.service.state(), State::Live);
    }

    // Calls made before the first frame are dropped, not queued: the expected list below holds
    // just the five frames sent after registration. Queuing them instead would deliver stale call
    // actions once the server answers.
    void sendsOnlyWhileConnected() {
        RawSetup setup;
        setup.service.connect();
        // The handshake is done but no frame has arrived: still not connected.
        QTRY_COMPARE(setup.peer.requestTargets().size(), 1);
        // The handshake alone does not count, since the server may still refuse the desk. Each of
        // the five ways to send is tried, so that a new path which skips the connected check would
        // show up as an extra frame.
        setup.service.requestCall(QStringLiteral("Remote Desktop"), QStringLiteral("111 222 333"));
        setup.service.acceptCall(QStringLiteral("early"));
        setup.service.rejectCall(QStringLiteral("early"));
        setup.service.hangup(QStringLiteral("early"));
        setup.service.sendJson(R"({"type":"early"})");

        setup.peer.sendText({kRegistered});
        QTRY_VERIFY(setup.service.isConnected());
        // The target is the desk's own ID, typed with spaces. The client sends the request all the
        // same with the spaces removed and leaves any judgement about it to the server.
        setup.service.requestCall(QStringLiteral("SSH Terminal"), QStringLiteral("824 631 908"));
        setup.service.acceptCall(QStringLiteral("s-1"));
        setup.service.rejectCall(QStringLiteral("s-1"));
        setup.service.hangup(QStringLiteral("s-1"));
        setup.service.sendJson(R"({"type":"ready","sessionId":"s-1"})");

        const QStringList expected = {
            QStringLiteral(R"({"type":"call-request","targetDeskId":"824631908","callerDeskId":"824631908",)"
                           R"("callerName":"%1","protocol":"SSH Terminal"})")
                .arg(kelvor::hostName()),
            R"({"type":"call-accepted","sessionId":"s-1"})",
            R"({"type":"call-rejected","sessionId":"s-1","reason":"Declined by remote user"})",
            R"({"type":"hangup","sessionId":"s-1"})",
            R"({"type":"ready","sessionId":"s-1"})",
        };
        QTRY_COMPARE(texts(setup.peer.texts()), expected);
        // The single line is the registration. The five dropped calls are dropped silently.
        QCOMPARE(setup.log.size(), 1);
    }

    // With a given key the service must sign with exactly that key. Without one it has to create
    // the key itself and store it, since the fresh data folder has none, and the test later reads
    // the key file to learn which key it was.
    void answersEachChallengeBeforeAnythingElse_data() {
        QTest::addColumn<bool>("keyGiven");
        QTest::newRow("key given") << true;
        QTest::newRow("key from the key file") << false;
    }

    void answersEachChallengeBeforeAnythingElse() {
        QFETCH(bool, keyGiven);
        using namespace kelvor::protocol;
        RawSetup setup;
        // Generated in both rows but handed over only in the first. In the other row it stays
        // unused, and the expected key comes from the key file.
        const std::optional<DeskKey> given = DeskKey::generate();
        QVERIFY(given);
        if (keyGiven) {
            setup.service.setDeskKey(*given);
        }
        // A screen that calls as soon as it hears of the connection.
        QObject::connect(
            &setup.service, &SignalingService::onConnectionChanged, &setup.recorder,
            [&setup](bool connected) {
                if (connected) {
                    setup.service.requestCall(QStringLiteral("SSH Terminal"), QStringLiteral("111 222 333"));
                }
            },
            Qt::QueuedConnection);

        // Two connections, each with its own nonce; the second comes from a reconnect.
        const std::string nonces[] = {randomNonce(), randomNonce()};
        setup.peer.setGreeting({challengeFrame(nonces[0])});
        setup.service.connect();
        // The greeting held only a challenge, so the one frame expected now is the proof. Neither
        // the opened socket nor the sent proof may set the connected flag, since the server can
        // still turn the proof down.
        QTRY_COMPARE(setup.peer.texts().size(), 1);
        // Only the server's word after the proof makes the desk connected.
        QTest::qWait(100);
        QVERIFY(!setup.service.isConnected());
        QCOMPARE(setup.service.state(), State::Opening);
        setup.peer.sendText({kRegistered});
        // The second frame is the call request from the listener above, sent once "registered" had
        // arrived. It shows that a screen reacting at once still comes after the proof.
        QTRY_COMPARE(setup.peer.texts().size(), 2);
        setup.peer.setGreeting({challengeFrame(nonces[1]), kRegistered});
        setup.service.connect();
        // Still flagged connected from the last connection, but the new one has not proved itself.
        setup.service.hangup(QStringLiteral("s-1"));
        QTRY_COMPARE(setup.peer.texts().size(), 3);
        QTest::qWait(100);
        // Still three frames: proof, call request, proof. The hangup was dropped because the new
        // connection was still opening, and the reconnect published no second "true", so the
        // listener placed no second call.
        QCOMPARE(setup.peer.texts().size(), 3);

        const QList<QByteArray> sent = setup.peer.texts();
        const Proof first = proofIn(sent.at(0));
        const Proof second = proofIn(sent.at(2));
        QVERIFY(sent.at(1).startsWith(R"({"type":"call-request")"));
        QCOMPARE(first.publicKey.size(), kPublicKeyBytes);
        // Loading after the run tells which key the service stored. The empty callback just
        // swallows the loader's log lines.
        const std::optional<DeskKey> expected =
            keyGiven ? given : kelvor::DeskKeyFile::load([](const QString&) {}).key;
        QVERIFY(expected);
        QCOMPARE(first.publicKey, expected->publicKey());
        // The key is made once and kept for later connections.
        QCOMPARE(second.publicKey, first.publicKey);
        const DeskId deskId("824631908");
        // Each proof names the server as the desk dialled it, and signs it with the rest.
        const DialledServer dialled{"127.0.0.1", setup.peer.port()};
        QVERIFY(first.server == dialled);
        QVERIFY(second.server == dialled);
        QVERIFY(verifySignature(first.publicKey, proofMessage(dialled, deskId, nonces[0]), first.signature));
        QVERIFY(
            verifySignature(second.publicKey, proofMessage(dialled, deskId, nonces[1]), second.signature));
        // The first signature must fail against the second nonce. Otherwise a proof would not be
        // tied to its challenge, and one recorded earlier could be used on a later connection.
        QVERIFY(!verifySignature(first.publicKey, proofMessage(dialled, deskId, nonces[1]), first.signature));
    }

    // Of the six rows one draws a new ID: code 1008 together with exactly the expected reason.
    // Each other row is a close after which giving up the ID would lose it for nothing.
    void drawsANewDeskIdOnlyWhenAnotherDeviceOwnsIt_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("reason");
        QTest::addColumn<bool>("draws");

        QTest::newRow("owned by another device")
            << 1008 << QByteArray("desk id owned by another device") << true;
        QTest::newRow("invalid proof") << 1008 << QByteArray("invalid proof") << false;
        QTest::newRow("proof timeout") << 1008 << QByteArray("proof timeout") << false;
        QTest::newRow("same reason, another code")
            << 1000 << QByteArray("desk id owned by another device") << false;
        QTest::newRow("reason with more after it")
            << 1008 << QByteArray("desk id owned by another device!") << false;
        // The server binds no new ID for now: the desk keeps its own and retries as usual.
        QTest::newRow("try again later") << 4013 << QByteArray("try again later") << false;
    }

    void drawsANewDeskIdOnlyWhenAnotherDeviceOwnsIt() {
        QFETCH(int, code);
        QFETCH(QByteArray, reason);
        QFETCH(bool, draws);
        using namespace kelvor::protocol;
        RawSetup setup(kQuickTiming);
        setup.appData.seedIdentity(QStringLiteral("824631908"), setup.peer.port());
        const QByteArray seeded = readAll(setup.appData.identityFile());
        kelvor::DeviceIdentity identity;
        identity.load();
        setup.service.setIdentity(identity);
        QSignalSpy drawn(&identity, &kelvor::DeviceIdentity::deskIdChanged);

        const std::string nonce = randomNonce();
        // The greeting leaves out "registered" on purpose. Had this server accepted the proof
        // before, the desk would doubt the refusal and keep its ID, as
        // aDoubtfulRefusalKeepsTheDeskId shows.
        setup.peer.setGreeting({challengeFrame(nonce)});
        setup.service.connect();
        QTRY_COMPARE(setup.peer.texts().size(), 1);
        setup.peer.closeNewest(quint16(code), reason);
        // The retry comes after the usual delay, with a proof over the ID it then names.
        QTRY_COMPARE(setup.peer.texts().size(), 2);
        // Both times come from the peer's own clock: the second arrival minus the first drop. With
        // the quick timing this has to be at least 300 ms, also when a new ID was drawn, so a
        // refusal does not cause an immediate reconnect.
        const qint64 retryAfterMs = setup.peer.arrivalsMs().at(1) - setup.peer.droppedMs().at(0);
        QVERIFY2(retryAfterMs >= kQuickTiming.reconnectDelayMs, qPrintable(QString::number(retryAfterMs)));

        const QString deskId = draws ? identity.deskId() : QStringLiteral("824631908");
        if (draws) {
            QVERIFY(QRegularExpression(QStringLiteral("^[1-9][0-9]{8}$")).match(deskId).hasMatch());
            QVERIFY(deskId != QStringLiteral("824631908"));
            // A second identity object reads the file afresh, which proves that the new ID was
            // written to disk and not just changed in memory. Without that, the next start would
            // go back to the refused ID.
            kelvor::DeviceIdentity reread;
            reread.load();
            QCOMPARE(reread.deskId(), deskId);
            QCOMPARE(drawn.size(), 1);
            QCOMPARE(drawn.first().first().toString(), deskId);
            QCOMPARE(setup.log.filter(QStringLiteral("owned by another device")),
                     QStringList("[Signal] Desk ID 824631908 is owned by another device"));
            QVERIFY(setup.log.contains(QStringLiteral("[Signal] Drew the new Desk ID ") + deskId));
        } else {
            QCOMPARE(identity.deskId(), QStringLiteral("824631908"));
            QCOMPARE(readAll(setup.appData.identityFile()), seeded);
            QVERIFY(drawn.isEmpty());
        }
        QVERIFY2(setup.peer.requestTargets().at(1).startsWith("/desktop?deskId=" + deskId + "&"),
                 qPrintable(setup.peer.requestTargets().at(1)));
        // The peer repeats its greeting, so the retry was challenged with the same nonce. What may
        // differ is the Desk ID, and the signature has to cover the one named in the retry's
        // request, not the refused one.
        const Proof proof = proofIn(setup.peer.texts().at(1));
        QVERIFY(verifySignature(
            proof.publicKey,
            proofMessage({"127.0.0.1", setup.peer.port()}, DeskId(deskId.toStdString()), nonce),
            proof.signature));
    }

    // "events" lists what should appear between "connection:true" and the sentinel. An empty
    // "logPrefix" means that nothing at all may be logged; otherwise exactly one line has to start
    // with it, so each failing row sends a single bad frame.
    void handlesEachFrame_data() {
        QTest::addColumn<QList<QByteArray>>("frames");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QString>("logPrefix");

        QTest::newRow("incoming-call")
            << QList<QByteArray>{R"({"type":"incoming-call","sessionId":"s1","callerDeskId":"111",)"
                                 R"("callerName":"Lab","protocol":"SSH Terminal"})"}
            << QStringList{"incoming:s1|111|Lab|SSH Terminal"} << QString();
        // The caller's name and the protocol have defaults and may be left out. The session id may
        // not: a row further down expects the frame to be refused without it, since such a call
        // could not be answered.
        QTest::newRow("incoming-call with defaults")
            << QList<QByteArray>{R"({"type":"incoming-call","sessionId":"s1","callerDeskId":"111"})"}
            << QStringList{"incoming:s1|111|Remote Device|Remote Desktop"} << QString();
        QTest::newRow("calling")
            << QList<QByteArray>{R"({"type":"calling","sessionId":"s2","targetDeskId":"222"})"}
            << QStringList{"calling:s2|222|Remote Device"} << QString();
        // A session id of the wrong type counts as absent here, so the acceptance still gets
        // through. The unknown "extra" member is ignored.
        QTest::newRow("call-accepted, its session id when a string")
            << QList<QByteArray>{R"({"type":"call-accepted","sessionId":"s3","extra":[1,null]})",
                                 R"({"type":"call-accepted","sessionId":7})"}
            << QStringList{"accepted:s3", "accepted:(none)"} << QString();
        QTest::newRow("call-rejected")
            << QList<QByteArray>{R"({"type":"call-rejected"})",
                                 R"({"type":"call-rejected","sessionId":"s5","reason":"Busy"})"}
            << QStringList{"rejected:Declined by remote user", "rejected:Busy|s5"} << QString();
        // An error is reported even when its details are incomplete: a missing message gets the
        // default text, and the numeric session id in the third frame is dropped while the message
        // "x" stays.
        QTest::newRow("call-error")
            << QList<QByteArray>{R"({"type":"call-error"})",
                                 R"({"type":"call-error","message":"No answer","sessionId":"s6"})",
                                 R"({"type":"call-error","message":"x","sessionId":6})"}
            << QStringList{"error:Call error occurred", "error:No answer|s6", "error:x"} << QString();
        // Leaving and hanging up share one stream. Without a session id the event carries an empty
        // string, which is why the line ends right after the colon.
        QTest::newRow("peer-left") << QList<QByteArray>{R"({"type":"peer-left"})"} << QStringList{"ended:"}
                                   << QString();
        QTest::newRow("hangup") << QList<QByteArray>{R"({"type":"hangup","sessionId":"s4"})"}
                                << QStringList{"ended:s4"} << QString();
        // Frames the client has no use for are passed over without an event or a log line. A
        // server may therefore add message types without filling the logs of older desks.
        QTest::newRow("negotiation, unknown and untyped frames")
            << QList<QByteArray>{R"({"type":"offer","sdp":"x"})", R"({"type":"candidate"})",
                                 R"({"type":"ready"})", R"({"type":"brand-new"})", R"({"sessionId":"s5"})"}
            << QStringList{} << QString();
        // The two kinds of event alternate on purpose. A client that collected events by kind
        // would deliver "a", "c", "b" and fail here.
        QTest::newRow("events keep their order")
            << QList<QByteArray>{R"({"type":"hangup","sessionId":"a"})",
                                 R"({"type":"call-error","message":"b"})",
                                 R"({"type":"hangup","sessionId":"c"})"}
            << QStringList{"ended:a", "error:b", "ended:c"} << QString();

        // Only the beginning of the JSON library's message is compared, so the rest of its wording
        // can change without breaking this row.
        QTest::newRow("not JSON") << QList<QByteArray>{"hello"} << QStringList{}
                                  << QStringLiteral("[Signal] JSON parse error: [json.exception.parse_error");
        QTest::newRow("not an object")
            << QList<QByteArray>{R"(["hangup"])"} << QStringList{}
            << QStringLiteral("[Signal] JSON parse error: top level is not an object");
        QTest::newRow("type not a string")
            << QList<QByteArray>{R"({"type":1})"} << QStringList{}
            << QStringLiteral(R"([Signal] JSON parse error: member "type" is not a string)");
        QTest::newRow("incoming-call without sessionId")
            << QList<QByteArray>{R"({"type":"incoming-call","callerDeskId":"111"})"} << QStringList{}
            << QStringLiteral(R"([Signal] JSON parse error: missing required member "sessionId")");
        // 16384 digits stay below the 65536-byte frame limit. The frame therefore reaches the
        // decoder, and it is the field limits and the log cutting that are tested, not the closing
        // of oversized frames.
        const QByteArray huge(16 * 1024, '9');
        // An overlong Desk ID makes the whole frame invalid, so no registration is logged. The
        // overlong count in the next row is treated differently: it is accepted and cut for
        // display.
        QTest::newRow("registered, 16 KB Desk ID")
            << QList<QByteArray>{withValue(R"({"type":"registered","totalOnline":1,"deskId":"@"})", huge)}
            << QStringList{}
            << QStringLiteral(R"([Signal] JSON parse error: member "deskId" longer than 64 bytes)");
        // A logged value takes at most 64 characters before the ellipsis, escapes included. Here
        // that leaves 64 of the 16384 nines. In the later row with 63 nines and a line feed, the
        // feed would be written as two characters and end at 65, so the cut falls after the 63
        // nines.
        QTest::newRow("registered, 16 KB count")
            << QList<QByteArray>{withValue(R"({"type":"registered","deskId":"824631908","totalOnline":"@"})",
                                           huge)}
            << QStringList{}
            << QStringLiteral("[Signal] Registered deskId=824631908, online=") +
                   QString(64, QLatin1Char('9')) + QChar(0x2026);
        QTest::newRow("registered, control and hidden characters escaped")
            << QList<QByteArray>{"{\"type\":\"registered\",\"totalOnline\":\"\\u202e2\\\\\","
                                 "\"deskId\":\"82\\r\\n[Signal] Registered deskId=1\\u001b[2J\"}"}
            << QStringList{}
            << QStringLiteral("[Signal] Registered deskId=82\\r\\n[Signal] Registered deskId=1\\x1B[2J, "
                              "online=\\u202E2\\\\");
        // Cut before an escape that would no longer fit whole.
        QTest::newRow("registered, cut before an escape")
            << QList<QByteArray>{withValue(
                   "{\"type\":\"registered\",\"deskId\":\"824631908\",\"totalOnline\":\"@\\n\"}",
                   QByteArray(63, '9'))}
            << QStringList{}
            << QStringLiteral("[Signal] Registered deskId=824631908, online=") +
                   QString(63, QLatin1Char('9')) + QChar(0x2026);
        // The parser's error message can quote the text it has read so far, which here is 16 KB.
        // The length check in handlesEachFrame makes sure that it does not reach the log whole.
        QTest::newRow("16 KB string never closed")
            << QList<QByteArray>{withValue("{\"type\":\"call-error\",\"message\":\"@", huge)} << QStringList{}
            << QStringLiteral("[Signal] JSON parse error: [json.exception.parse_error");
        // Unlike call-accepted and call-error, a frame that ends a call is refused when its
        // session id has the wrong type. Treating the id as absent would turn it into "ended:" for
        // no particular session.
        QTest::newRow("optional of another type")
            << QList<QByteArray>{R"({"type":"peer-left","sessionId":7})"} << QStringList{}
            << QStringLiteral(R"([Signal] JSON parse error: member "sessionId" is not a string)");
    }

    void handlesEachFrame() {
        QFETCH(QList<QByteArray>, frames);
        QFETCH(QStringList, events);
        QFETCH(QString, logPrefix);

        RawSetup setup;
        // Any frame makes the client live, and "ready" is used because it logs nothing. With
        // "registered" the log would already hold a line, and the checks for an empty log or a
        // single line would fail.
        setup.peer.setGreeting({R"({"type":"ready"})"});
        setup.service.connect();
        QTRY_VERIFY(setup.service.isConnected());
        setup.peer.sendText(frames);
        setup.peer.sendText({kSentinel});

        // The two extra events are "connection:true" before the frames and the sentinel after
        // them. Waiting for the count first gives stray events the chance to arrive before the
        // lists are compared.
        QTRY_COMPARE(setup.recorder.events.size(), events.size() + 2);
        QCOMPARE(setup.recorder.events,
                 QStringList{"connection:true"} + events + QStringList{"error:sentinel"});
        if (logPrefix.isEmpty()) {
            QVERIFY2(setup.log.isEmpty(), qPrintable(setup.log.join('\n')));
        } else {
            QCOMPARE(setup.log.size(), 1);
            QVERIFY2(setup.log.first().startsWith(logPrefix), qPrintable(setup.log.first().left(200)));
            // No sender starts a line of its own or steers a terminal.
            for (const QChar character : setup.log.first()) {
                // The format category covers invisible characters such as U+202E, which the
                // control category alone would miss. The ellipsis used for cutting is punctuation
                // and passes.
                QVERIFY2(character.category() != QChar::Other_Control &&
                             character.category() != QChar::Other_Format,
                         qPrintable(QString::number(character.unicode(), 16)));
            }
            // Whatever the frame holds, the line quotes only a short part of it.
            QVERIFY2(setup.log.first().size() <= 200, qPrintable(QString::number(setup.log.first().size())));
        }
    }

    // Connecting again while live replaces the connection without telling the screens: the old one
    // gets a close frame and a second request goes out, but no "false" and second "true" appear.
    void connectOnLiveConnectionPublishesNothing() {
        RawSetup setup;
        setup.peer.setGreeting({kRegistered});
        setup.service.connect();
        QTRY_VERIFY(setup.service.isConnected());

        setup.service.connect();
        // The connected flag stays true while the replacement is still opening. That is why the
        // test polls state() below, which does tell the two phases apart.
        QVERIFY(setup.service.isConnected());
        QTRY_COMPARE(setup.peer.closeFramesOn(0), 1);
        QTRY_COMPARE(setup.service.state(), State::Live);
        setup.peer.sendText({kSentinel});
        QTRY_COMPARE(setup.recorder.events, QStringList({"connection:true", "error:sentinel"}));
        QCOMPARE(setup.peer.requestTargets().size(), 2);
    }

    // The server refuses a Desk ID while an earlier connection of it lives, so a reconnect lets the
    // old one finish closing first, but never waits long for one whose close cannot go out.
    void reconnectWaitsForThePreviousCloseAtMostASecond_data() {
        QTest::addColumn<bool>("closeStuck");
        QTest::addColumn<QString>("logLine");
        QTest::newRow("closed at once") << false << "[Signal] Closed the previous connection";
        QTest::newRow("close stuck behind unsent data") << true << "[Signal] Waiting up to 1000 ms";
    }

    void reconnectWaitsForThePreviousCloseAtMostASecond() {
        QFETCH(bool, closeStuck);
        QFETCH(QString, logLine);
        // Pins the constant because one row expects the log line to say "1000 ms" in plain text.
        QCOMPARE(kelvor::kPreviousCloseWaitMs, 1000);

        RawSetup setup;
        setup.peer.setGreeting({kRegistered});
        setup.service.connect();
        QTRY_VERIFY(setup.service.isConnected());
        if (closeStuck) {
            // More than the system buffers of both ends hold, so the client's socket keeps some.
            setup.peer.stallNewest();
            // 24 MiB are queued while the peer does not read. The close frame has to wait behind
            // that data, so the close cannot finish and only the time limit lets the reconnect go
            // ahead.
            setup.service.sendJson(std::string(24 * 1024 * 1024, 'x'));
        }
        // Taken from the peer's clock, the same one that stamps arrivals, so that the two values
        // can be subtracted.
        const qint64 reconnectAtMs = setup.peer.nowMs();
        setup.service.connect();
        QTRY_COMPARE(setup.peer.requestTargets().size(), 2);

        const qint64 reopenedAfterMs = setup.peer.arrivalsMs().at(1) - reconnectAtMs;
        if (closeStuck) {
            // The lower bound shows that the client really gave the old connection its full
            // second. The upper bound of 2000 ms shows that it stopped waiting then and did not
            // hold out for the stuck close.
            QVERIFY2(reopenedAfterMs >= kelvor::kPreviousCloseWaitMs && reopenedAfterMs < 2000,
                     qPrintable(QString::number(reopenedAfterMs)));
        } else {
            QCOMPARE(setup.peer.closeFramesOn(0), 1);
            QVERIFY2(reopenedAfterMs < kelvor::kPreviousCloseWaitMs,
                     qPrintable(QString::number(reopenedAfterMs)));
        }
        // Besides the two registrations, one line about the old connection.
        QTRY_COMPARE(setup.log.size(), 3);
        QCOMPARE(setup.log.filter(logLine).size(), 1);
        QTRY_COMPARE(setup.service.state(), State::Live);
        QCOMPARE(setup.recorder.events, QStringList{"connection:true"});
    }

    void pingsWhileLiveAndTakesAMissingPongForAClose() {
        RawSetup setup(kQuickTiming);
        setup.peer.setGreeting({kRegistered});
        setup.service.connect();
        // Three pings at 100 ms intervals take about as long as the 300 ms pong limit. The event
        // list then shows that answered pings keep the connection up.
        QTRY_VERIFY(setup.peer.pings() >= 3);
        QCOMPARE(setup.recorder.events, QStringList{"connection:true"});
        // Pings are control frames: no message travels.
        QVERIFY(setup.peer.texts().isEmpty());

        // The link now behaves like one whose peer vanished: nothing comes back.
        setup.peer.setAnswerPings(false);
        // No close frame comes from the peer, so the loss can only be noticed through the missing
        // pong. From here on the client treats it like any close: it publishes false and retries
        // after the delay.
        QTRY_COMPARE(setup.recorder.events, QStringList({"connection:true", "connection:false"}));
        QVERIFY(!setup.service.isConnected());
        QTRY_COMPARE(setup.peer.requestTargets().size(), 2);
        QTRY_COMPARE(setup.recorder.events.size(), 3);
        QCOMPARE(setup.recorder.events.last(), "connection:true");
    }

    void retriesAfterEveryFailureNeverSooner() {
        RawSetup setup(kQuickTiming);
        setup.peer.setGreeting({kRegistered});
        setup.service.connect();
        QTRY_VERIFY(setup.service.isConnected());
        setup.peer.setRefuseHandshakes(true);
        setup.peer.closeNewest();

        // Five arrivals are the original connection and four retries. At 300 ms each the retries
        // take at least 1200 ms, which fits the default polling time.
        QTRY_VERIFY(setup.peer.arrivalsMs().size() >= 5);
        const QList<qint64>& arrivals = setup.peer.arrivalsMs();
        const QList<qint64>& drops = setup.peer.droppedMs();
        // Each drop is followed by exactly one attempt, a full delay later, even though a refused
        // attempt reports both an error and a close.
        for (qsizetype i = 1; i < arrivals.size(); ++i) {
            QVERIFY2(arrivals.at(i) - drops.at(i - 1) >= kQuickTiming.reconnectDelayMs,
                     qPrintable(QStringLiteral("attempt %1 came %2 ms after the drop")
                                    .arg(i)
                                    .arg(arrivals.at(i) - drops.at(i - 1))));
        }
        QVERIFY(!setup.service.isConnected());
        QCOMPARE(setup.recorder.events.first(), "connection:true");
        // After the first entry no "true" may appear, because a refused handshake must not count
        // as a connection, however often it is tried.
        QVERIFY(!setup.recorder.events.mid(1).contains("connection:true"));
    }

    // A server that takes the connection but never gets as far as "registered" counts as a close
    // once the opening bound has passed, and the usual retry follows.
    void boundsTheOpening_data() {
        QTest::addColumn<bool>("answersUpgrade");
        QTest::addColumn<kelvor::SignalingTiming>("timing");
        // The 300 ms pong limit is shorter than the 400 ms opening bound. The peer still answers
        // pings after the upgrade, so the pong check stays quiet and it has to be the opening
        // bound that ends the silent connection.
        constexpr kelvor::SignalingTiming quick{
            .openTimeoutMs = 400, .pingIntervalMs = 100, .pongTimeoutMs = 300, .reconnectDelayMs = 300};
        kelvor::SignalingTiming shipped = quick;
        shipped.openTimeoutMs = kelvor::SignalingTiming{}.openTimeoutMs;

        QTest::newRow("never answers the upgrade") << false << quick;
        QTest::newRow("silent after the upgrade") << true << quick;
        QTest::newRow("silent after the upgrade, shipped bound") << true << shipped;
    }

    void boundsTheOpening() {
        QFETCH(bool, answersUpgrade);
        QFETCH(kelvor::SignalingTiming, timing);
        // Pins the shipped bound and checks that the default timing uses it. The row named after
        // it relies on both.
        QCOMPARE(kelvor::kOpenTimeoutMs, 10000);
        QCOMPARE(kelvor::SignalingTiming{}.openTimeoutMs, kelvor::kOpenTimeoutMs);

        RawSetup setup(timing);
        setup.peer.setIgnoreHandshakes(!answersUpgrade);
        qint64 lostAtMs = -1;
        // Connected directly and not queued, so the time is taken the moment the signal is
        // emitted. Later losses are ignored, because the peer keeps being silent and every retry
        // would fail as well.
        QObject::connect(&setup.service, &SignalingService::onConnectionChanged, &setup.service,
                         [&](bool connected) {
                             if (!connected && lostAtMs < 0) {
                                 lostAtMs = setup.peer.nowMs();
                             }
                         });
        const qint64 startMs = setup.peer.nowMs();
        setup.service.connect();
        QTRY_COMPARE(setup.peer.arrivalsMs().size(), 1);
        // The connection arrives before its upgrade request has been read.
        QTRY_COMPARE(setup.peer.requestTargets().size(), answersUpgrade ? 1 : 0);

        // The limit grows with the bound being tested: the shipped 10000 ms would outlast the 5 s
        // that QTRY macros allow by default.
        QTRY_VERIFY_WITH_TIMEOUT(lostAtMs >= 0, timing.openTimeoutMs + 2000);
        const qint64 lostAfterMs = lostAtMs - startMs;
        QVERIFY2(lostAfterMs >= timing.openTimeoutMs && lostAfterMs < timing.openTimeoutMs + 1000,
                 qPrintable(QString::number(lostAfterMs)));
        QVERIFY(!setup.service.isConnected());
        QCOMPARE(setup.service.state(), State::Waiting);

        QTRY_COMPARE(setup.peer.arrivalsMs().size(), 2);
        const qint64 retryAfterMs = setup.peer.arrivalsMs().at(1) - lostAtMs;
        // Accepts from 300 ms up to just under 1300 ms. The upper limit catches a client that
        // waits out the delay twice, or starts counting it late.
        QVERIFY2(retryAfterMs >= timing.reconnectDelayMs && retryAfterMs < timing.reconnectDelayMs + 1000,
                 qPrintable(QString::number(retryAfterMs)));
        // A failed opening publishes false although no true came before it, so a screen can show
        // that the desk is offline after the very first attempt.
        QCOMPARE(setup.recorder.events, QStringList{"connection:false"});
    }

    // Pings start with the upgrade: a link that dies before its first frame is noticed well
    // before the opening bound.
    void watchesPongsFromTheUpgrade() {
        // With the opening bound and the retry delay at ten minutes, nothing but the missing pong
        // can end this connection during the test. No greeting is set either, so pings have to
        // start without waiting for a frame.
        RawSetup setup({.openTimeoutMs = 600000,
                        .pingIntervalMs = 100,
                        .pongTimeoutMs = 300,
                        .reconnectDelayMs = 600000});
        setup.peer.setAnswerPings(false);
        setup.service.connect();
        QTRY_VERIFY(setup.peer.pings() >= 1);
        QTRY_COMPARE(setup.recorder.events, QStringList{"connection:false"});
        QCOMPARE(setup.service.state(), State::Waiting);
    }

    // The server's own frame limit holds at the desk: a frame of kMaxFrameBytes is read, a larger
    // one closes the connection and the retry follows.
    void refusesFramesOverTheServerLimit_data() {
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<bool>("closes");
        // The first two sizes are neighbours, which fixes the limit as inclusive: 65536 bytes are
        // read and 65537 close the connection.
        QTest::newRow("at the limit") << qsizetype(kelvor::protocol::kMaxFrameBytes) << false;
        QTest::newRow("one byte over") << qsizetype(kelvor::protocol::kMaxFrameBytes + 1) << true;
        QTest::newRow("1 MB") << qsizetype(1024 * 1024) << true;
    }

    void refusesFramesOverTheServerLimit() {
        QFETCH(qsizetype, size);
        QFETCH(bool, closes);
        QCOMPARE(kelvor::protocol::kMaxFrameBytes, std::size_t{65536});

        RawSetup setup(kQuickTiming);
        setup.peer.setGreeting({kRegistered});
        setup.service.connect();
        QTRY_VERIFY(setup.service.isConnected());
        const QByteArray frame = R"({"type":"call-error","message":"@"})";
        // The '@' itself counts in the template's length and is replaced, hence the + 1. The
        // template has 35 bytes, so for 65536 it is filled with 65502 letters: 34 + 65502 gives
        // exactly 65536.
        setup.peer.sendText({withValue(frame, QByteArray(size - frame.size() + 1, 'm'))});
        setup.peer.sendText({kSentinel});

        if (closes) {
            // The sentinel went out right behind the oversized frame, yet it does not appear here.
            // The client has to stop reading the connection at that frame and not merely skip it.
            QTRY_COMPARE(setup.recorder.events, QStringList({"connection:true", "connection:false"}));
            QTRY_COMPARE(setup.recorder.events.size(), 3);
            QCOMPARE(setup.recorder.events.last(), "connection:true");
            QCOMPARE(setup.peer.requestTargets().size(), 2);
        } else {
            QTRY_COMPARE(setup.recorder.events.size(), 3);
            // Reading the frame does not mean keeping all its text: the message is cut to
            // kMaxTextBytes. Each 'm' is one byte, so bytes and characters count the same here.
            QCOMPARE(setup.recorder.events.at(1),
                     "error:" + QString(kelvor::protocol::kMaxTextBytes, QLatin1Char('m')));
            QCOMPARE(setup.peer.requestTargets().size(), 1);
        }
        // Holds for both outcomes, so neither the accepted nor the refused text may end up in the
        // log.
        for (const QString& line : setup.log) {
            QVERIFY2(line.size() < 200, qPrintable(line.left(200)));
        }
    }

    void answerToOwnedElsewhere_data() {
        using Answer = SignalingService::OwnedElsewhereAnswer;
        using Lookup = kelvor::DeskRegistrations::Lookup;
        QTest::addColumn<bool>("proved");
        QTest::addColumn<Lookup>("registration");
        QTest::addColumn<bool>("drawnThisRun");
        QTest::addColumn<bool>("keySaved");
        QTest::addColumn<Answer>("answer");

        // The only combination that draws a new ID. Each row below changes exactly one of these
        // four inputs, which shows that every condition can keep the ID by itself.
        QTest::newRow("proved, new here, first time, key saved")
            << true << Lookup::NotRegistered << false << true << Answer::DrawNewDeskId;
        QTest::newRow("no proof on this connection")
            << false << Lookup::NotRegistered << false << true << Answer::KeepUnproved;
        QTest::newRow("this server took the proof before")
            << true << Lookup::Registered << false << true << Answer::KeepRegisteredBefore;
        QTest::newRow("record unreadable")
            << true << Lookup::Unreadable << false << true << Answer::KeepRegistrationsUnreadable;
        QTest::newRow("drawn in this run already")
            << true << Lookup::NotRegistered << true << true << Answer::KeepDrawnAlready;
        QTest::newRow("key not saved")
            << true << Lookup::NotRegistered << false << false << Answer::KeepKeyUnsaved;
    }

    // The decision is a static function of four plain values, so it is checked here without a
    // server. The tests that follow show that the service gathers those values correctly.
    void answerToOwnedElsewhere() {
        using Answer = SignalingService::OwnedElsewhereAnswer;
        using Lookup = kelvor::DeskRegistrations::Lookup;
        QFETCH(bool, proved);
        QFETCH(Lookup, registration);
        QFETCH(bool, drawnThisRun);
        QFETCH(bool, keySaved);
        QFETCH(Answer, answer);
        QCOMPARE(SignalingService::answerOwnedElsewhere({.proved = proved,
                                                         .registration = registration,
                                                         .drawnThisRun = drawnThisRun,
                                                         .keySaved = keySaved}),
                 answer);
    }

    // The attack: a rogue server, or anyone on the path of a plain connection, closes every
    // connection with "owned by another device" to walk the desk through IDs. Where the desk has
    // reason to doubt it, the ID stays, whatever the number of closes, and the desk says so.
    void aDoubtfulRefusalKeepsTheDeskId_data() {
        // "situation" tells the test how to prepare the desk, and "reason" is the end of the
        // expected log line. In the first row %1 is filled in later, because the peer's port is
        // not known until the test runs.
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("reason");
        QTest::newRow("server took this key's proof before")
            << "registered before"
            << "127.0.0.1:%1 took this desk's proof for it before";
        QTest::newRow("refused before any proof") << "no challenge"
                                                  << "the refusal came before this desk proved it";
        QTest::newRow("record of registrations unreadable")
            << "record unreadable"
            << "the record of its registrations could not be read";
#ifdef Q_OS_UNIX
        QTest::newRow("key could not be saved")
            << "key unsaved"
            << "the desk key could not be saved, so a new ID would not last";
#endif
    }

    void aDoubtfulRefusalKeepsTheDeskId() {
        QFETCH(QString, situation);
        QFETCH(QString, reason);
        DeskWithIdentity desk;
        // Only one row contains %1; for the others this changes nothing.
        reason.replace("%1", QString::number(desk.peer.port()));
        const QByteArray challenge = challengeFrame(kelvor::protocol::randomNonce());
        const bool challenged = situation != "no challenge";
        desk.peer.setGreeting(challenged ? QList<QByteArray>{challenge} : QList<QByteArray>{});
        if (situation == "record unreadable") {
            // A folder standing where the record file belongs exists but cannot be read as a file.
            // That is a different case from a missing record, which would simply mean that nothing
            // was registered.
            QVERIFY(QDir().mkpath(kelvor::DeskRegistrations::path()));
        }
#ifdef Q_OS_UNIX
        // Kept in an optional so that the limit applies in one row only and lasts until the test
        // ends. It is switched on after DeskWithIdentity has written the identity file, which must
        // still succeed, but before connect(), when the key would be saved.
        std::optional<kelvor::test::FileSizeLimit> full;
        if (situation == "key unsaved") {
            full.emplace();
        }
#endif
        if (situation == "registered before") {
            // The desk has to be accepted once so that this server is on record for its ID. The
            // greeting is then reduced to the challenge for later connections, while the
            // registered connection stays open and becomes the one closed in round 1.
            desk.peer.setGreeting({challenge, kRegistered});
            desk.service.connect();
            QTRY_VERIFY(desk.service.isConnected());
            desk.peer.setGreeting({challenge});
        } else {
            desk.service.connect();
        }

        constexpr int kRounds = 3;
        for (int round = 1; round <= kRounds; ++round) {
            QTRY_COMPARE(desk.peer.requestTargets().size(), round);
            // The close must not overtake the proof. If it came first, the desk would log that it
            // had not proved the ID yet, and the row would fail with the wrong reason.
            QTRY_COMPARE(desk.peer.texts().size(), challenged ? round : 0);
            closeAsOwnedElsewhere(desk.peer);
            QTRY_COMPARE(desk.disputed.size(), round);
        }
        // One more request after the last refusal, four in all: the desk keeps its ID and also
        // keeps trying.
        QTRY_COMPARE(desk.peer.requestTargets().size(), kRounds + 1);

        QCOMPARE(desk.identity.deskId(), QStringLiteral("824631908"));
        QCOMPARE(readAll(desk.appData.identityFile()), desk.seeded);
        for (const QString& target : desk.peer.requestTargets()) {
            QVERIFY2(target.startsWith("/desktop?deskId=824631908&"), qPrintable(target));
        }
        QCOMPARE(desk.disputed.first().first().toString(), QStringLiteral("824631908"));
        const QString kept = QStringLiteral("[Signal] Keeping Desk ID 824631908: ") + reason;
        // count() looks for the complete line, so the reason has to match exactly, and it has to
        // be given at each of the three refusals.
        QCOMPARE(desk.log.count(kept), kRounds);
        QCOMPARE(desk.log.count(QStringLiteral("[Signal] Desk ID 824631908 is owned by another device")),
                 kRounds);
        QVERIFY(desk.log.filter(QStringLiteral("Drew the new Desk ID")).isEmpty());
    }

    // The same attack on a desk that has never registered anywhere: one new ID at most, whatever
    // the server says after that.
    void atMostOneNewDeskIdInARun() {
        DeskWithIdentity desk;
        desk.peer.setGreeting({challengeFrame(kelvor::protocol::randomNonce())});
        desk.service.connect();

        QString drawn;
        constexpr int kRounds = 3;
        for (int round = 1; round <= kRounds; ++round) {
            // Waits for this round's proof, since a refusal before it would be turned down for
            // that reason and not for the limit of one new ID.
            QTRY_COMPARE(desk.peer.texts().size(), round);
            closeAsOwnedElsewhere(desk.peer);
            QTRY_COMPARE(desk.peer.requestTargets().size(), round + 1);
            // The retry has already arrived, so the new ID has been drawn by now. The following
            // rounds compare with this value and would notice a second draw.
            if (round == 1) {
                drawn = desk.identity.deskId();
                QVERIFY(drawn != QStringLiteral("824631908"));
            }
            QCOMPARE(desk.identity.deskId(), drawn);
            QVERIFY2(desk.peer.requestTargets().last().startsWith("/desktop?deskId=" + drawn + "&"),
                     qPrintable(desk.peer.requestTargets().last()));
        }
        QCOMPARE(desk.log.count("[Signal] Drew the new Desk ID " + drawn), 1);
        // Round 1 draws and rounds 2 and 3 keep, so both this line and the disputed signal are
        // expected twice.
        QCOMPARE(
            desk.log.count("[Signal] Keeping Desk ID " + drawn + ": a new one was drawn in this run already"),
            kRounds - 1);
        QCOMPARE(desk.disputed.size(), kRounds - 1);
        kelvor::DeviceIdentity reread;
        reread.load();
        QCOMPARE(reread.deskId(), drawn);
    }

    // The attack: a server that challenges again and again, to have the desk sign for ever.
    void answersOneChallengePerConnection() {
        using namespace kelvor::protocol;
        RawSetup setup(kQuickTiming);
        const std::string nonces[] = {randomNonce(), randomNonce()};
        // "registered" stands behind the second challenge. If the desk read on after that
        // challenge, it would become connected, which the checks at the end rule out.
        setup.peer.setGreeting({challengeFrame(nonces[0]), challengeFrame(nonces[1]), kRegistered});
        setup.service.connect();

        // Connection 0 is closed by the desk itself, the retry follows, and the same greeting
        // leads to the same result on connection 1. The limit is thus counted per connection: the
        // retry is allowed its own proof.
        QTRY_COMPARE(setup.peer.closeFramesOn(0), 1);
        QTRY_COMPARE(setup.peer.requestTargets().size(), 2);
        QTRY_COMPARE(setup.peer.closeFramesOn(1), 1);
        // One proof per connection, over the first nonce only.
        QCOMPARE(setup.peer.texts().size(), 2);
        // Both connections got the same greeting, so both proofs have to fit the first nonce. A
        // proof over the second would mean that the desk had answered the later challenge.
        for (const QByteArray& frame : setup.peer.texts()) {
            const Proof proof = proofIn(frame);
            QVERIFY(verifySignature(
                proof.publicKey,
                proofMessage({"127.0.0.1", setup.peer.port()}, DeskId("824631908"), nonces[0]),
                proof.signature));
        }
        QCOMPARE(
            setup.log.count("[Signal] The server challenged this desk again on one connection; closing it"),
            2);
        QVERIFY(!setup.recorder.events.contains("connection:true"));
        QVERIFY(setup.log.filter(QStringLiteral("Registered")).isEmpty());
    }

    // The attack: a key file the desk cannot read for now (held by a backup program, an I/O
    // error), which used to be set aside for a new key and with it a new Desk ID. The challenge
    // goes unanswered, the connection is retried after the usual delay, and once the file can be
    // read the desk proves itself with the key it always had.
    void unreadableKeyFileLeavesTheChallengeUnanswered_data() {
        // The second row repeats the test with the delay users get, since a retry that comes too
        // early would matter most there.
        QTest::addColumn<int>("reconnectDelayMs");
        QTest::newRow("quick") << 300;
        QTest::newRow("shipped delay") << kelvor::SignalingTiming{}.reconnectDelayMs;
    }

    void unreadableKeyFileLeavesTheChallengeUnanswered() {
        QFETCH(int, reconnectDelayMs);
        QCOMPARE(kelvor::SignalingTiming{}.reconnectDelayMs, 4000);
        // Only the retry delay is changed. Pings and the opening bound stay out of reach, so the
        // close seen below comes from the unanswered challenge.
        kelvor::SignalingTiming timing = kSlowTiming;
        timing.reconnectDelayMs = reconnectDelayMs;
        RawSetup setup(timing);
        setup.appData.seedIdentity(QStringLiteral("824631908"), setup.peer.port());
        kelvor::DeviceIdentity identity;
        identity.load();
        setup.service.setIdentity(identity);
        // Root reads a file of any mode, so a folder stands for the file that cannot be read.
        const QString keyFile = kelvor::DeskKeyFile::path();
        QVERIFY(QDir().mkpath(keyFile));
        const QByteArray challenge = challengeFrame(kelvor::protocol::randomNonce());
        setup.peer.setGreeting({challenge});
        qint64 lostAtMs = -1;
        QObject::connect(&setup.service, &SignalingService::onConnectionChanged, &setup.service,
                         [&](bool connected) {
                             if (!connected && lostAtMs < 0) {
                                 lostAtMs = setup.peer.nowMs();
                             }
                         });
        setup.service.connect();

        // The desk closes the connection itself and does not leave the server waiting for a proof
        // that cannot come.
        QTRY_COMPARE(setup.peer.closeFramesOn(0), 1);
        QTRY_VERIFY(lostAtMs >= 0);
        // The shipped delay of 4000 ms comes close to the default 5 s of QTRY, so the limit is
        // derived from the row's delay, 6000 ms in that case.
        QTRY_VERIFY_WITH_TIMEOUT(setup.peer.arrivalsMs().size() == 2, reconnectDelayMs + 2000);
        const qint64 retryAfterMs = setup.peer.arrivalsMs().at(1) - lostAtMs;
        QVERIFY2(retryAfterMs >= reconnectDelayMs && retryAfterMs < reconnectDelayMs + 1000,
                 qPrintable(QString::number(retryAfterMs)));
        QTRY_COMPARE(setup.peer.closeFramesOn(1), 1);
        QVERIFY(setup.peer.texts().isEmpty());
        // The unreadable entry has to be left where it is. The next check looks for "desk.key.*"
        // beside it, where a copy that was moved aside would show, because replacing the key would
        // cost the desk its proof for this ID.
        QVERIFY(QFileInfo(keyFile).isDir());
        QCOMPARE(QFileInfo(keyFile).absoluteDir().entryList({"desk.key.*"}, QDir::AllEntries), QStringList());
        QCOMPARE(identity.deskId(), QStringLiteral("824631908"));
        // Said once, not at every retry.
        QVERIFY2(setup.log.size() == 2, qPrintable(setup.log.join('\n')));
        QVERIFY2(setup.log.at(0).startsWith("[Signal] Desk key file " + keyFile + " could not be read"),
                 qPrintable(setup.log.at(0)));
        QCOMPARE(setup.log.at(1),
                 QStringLiteral("[Signal] No desk key to answer the server's challenge; trying again later"));

        // Within reach again: the key it holds proves the same Desk ID.
        QVERIFY(QDir(keyFile).removeRecursively());
        const std::optional<kelvor::protocol::DeskKey> key = kelvor::protocol::DeskKey::generate();
        QVERIFY(key);
        QFile file(keyFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(key->toPem()));
        file.close();
        // Connects at once so that the test need not sit out another retry delay.
        setup.service.connect();
        QTRY_COMPARE(setup.peer.texts().size(), 1);
        // The service reads the key file again for this challenge. Had it remembered the earlier
        // failure or made up a key meanwhile, the public key would differ or no proof would come.
        QCOMPARE(proofIn(setup.peer.texts().first()).publicKey, key->publicKey());
    }

    // The simplest run against the real server. The count of 1 is the desk itself, so the server
    // includes the newly registered desk in the number it reports.
    void registersWithTheServer() {
        kelvor::test::TemporaryAppData appData;
        kelvor::test::SignalServerFixture server;
        Desk desk(QStringLiteral("111 111 111"), server.port());
        QTRY_COMPARE(desk.recorder.events, QStringList{"connection:true"});
        QCOMPARE(desk.log, QStringList("[Signal] Registered deskId=111111111, online=1"));
    }

    // The threat this guards against: while a desk is offline, another device names its ID.
    void aDeviceWithoutTheOwningKeyDrawsItsOwnId() {
        using namespace kelvor::protocol;
        kelvor::test::TemporaryAppData appData;
        kelvor::test::SignalServerFixture server;
        appData.seedIdentity(QStringLiteral("824631908"), server.port());
        {
            Desk owner(QStringLiteral("824631908"), server.port());
            QTRY_COMPARE(owner.log, QStringList("[Signal] Registered deskId=824631908, online=1"));
        }
        // Waits until the server has noticed that the owner is gone. While the old connection
        // still counted as alive, the server would refuse the ID for that reason and ownership
        // would not be tested.
        QTRY_COMPARE(server.statistics().desksOnline, 0u);

        // The same identity file, but not the key file beside it.
        kelvor::DeviceIdentity identity;
        identity.load();
        SignalingService other(kQuickTiming);
        QStringList log;
        other.setLogSink([&log](const QString& line) { log.append(line); });
        // A different key stands for the missing key file. It is set before connect(), so the key
        // the owner left in the shared folder is not used for the proof.
        other.setDeskKey(*DeskKey::generate());
        other.setIdentity(identity);
        other.connect();

        QTRY_VERIFY(!log.filter(QStringLiteral("[Signal] Registered deskId=")).isEmpty());
        const QString drawn = identity.deskId();
        QVERIFY(drawn != QStringLiteral("824631908"));
        // The complete log in order: refusal, new ID, registration. No line in between means that
        // the first ID drawn was accepted.
        QCOMPARE(log, QStringList({"[Signal] Desk ID 824631908 is owned by another device",
                                   "[Signal] Drew the new Desk ID " + drawn,
                                   "[Signal] Registered deskId=" + drawn + ", online=1"}));
        kelvor::DeviceIdentity reread;
        reread.load();
        QCOMPARE(reread.deskId(), drawn);
    }

    void placesAndEndsCalls_data() {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<QStringList>("callerEnd");
        QTest::addColumn<QStringList>("calleeEnd");

        // %1 stands for the session id.
        QTest::newRow("accepted, caller hangs up")
            << "hangup" << QStringList{"accepted:%1"} << QStringList{"ended:%1"};
        // The caller learns the reason and the session id. The callee gets no event for its own
        // refusal, hence the empty list.
        QTest::newRow("declined") << "reject" << QStringList{"rejected:Declined by remote user|%1"}
                                  << QStringList{};
        // The callee sends no hangup here. The server notices the lost connection and ends the
        // call for the caller, who sees the same event as after a normal hangup.
        QTest::newRow("accepted, callee vanishes")
            << "leave" << QStringList{"accepted:%1", "ended:%1"} << QStringList{};
    }

    void placesAndEndsCalls() {
        QFETCH(QString, ending);
        QFETCH(QStringList, callerEnd);
        QFETCH(QStringList, calleeEnd);

        kelvor::test::TemporaryAppData appData;
        kelvor::test::SignalServerFixture server;
        Desk caller(QStringLiteral("111111111"), server.port());
        // Held by pointer so that the desk can be destroyed in the middle of the test, which is
        // how the callee vanishes.
        auto callee = std::make_unique<Desk>(QStringLiteral("222 222 222"), server.port());
        QTRY_VERIFY(caller.service.isConnected() && callee->service.isConnected());

        caller.service.requestCall(QStringLiteral("SSH Terminal"), QStringLiteral("222 222 222"));
        QTRY_COMPARE(caller.recorder.events.size(), 2);
        // The server chooses the session id and the caller first learns it from the "calling"
        // event. All later expectations are built from this value.
        const QString sessionId = sessionOf(caller.recorder.events.at(1));
        QVERIFY(!sessionId.isEmpty());
        // Both desks run on this machine, so caller and callee announce the same host name. The
        // typed target "222 222 222" comes back without spaces.
        QCOMPARE(caller.recorder.events.at(1), "calling:" + sessionId + "|222222222|" + kelvor::hostName());
        QTRY_COMPARE(callee->recorder.events.size(), 2);
        QCOMPARE(callee->recorder.events.at(1),
                 "incoming:" + sessionId + "|111111111|" + kelvor::hostName() + "|SSH Terminal");

        if (ending == "reject") {
            callee->service.rejectCall(sessionId);
        } else {
            callee->service.acceptCall(sessionId);
            // The caller must have seen the acceptance before either side ends the call. Otherwise
            // "accepted" and "ended" would race and their order could not be checked.
            QTRY_COMPARE(caller.recorder.events.size(), 3);
            if (ending == "hangup") {
                caller.service.hangup(sessionId);
            } else {
                callee.reset();
            }
        }

        QStringList expectedCaller{"connection:true",
                                   "calling:" + sessionId + "|222222222|" + kelvor::hostName()};
        for (const QString& event : callerEnd) {
            expectedCaller.append(QString(event).replace("%1", sessionId));
        }
        QTRY_COMPARE(caller.recorder.events, expectedCaller);
        if (callee) {
            // The first two entries were checked above, so they are taken over as they are and
            // only the row's ending is added.
            QStringList expectedCallee = callee->recorder.events.mid(0, 2);
            for (const QString& event : calleeEnd) {
                expectedCallee.append(QString(event).replace("%1", sessionId));
            }
            QTRY_COMPARE(callee->recorder.events, expectedCallee);
        }
    }

    void offlineTargetIsACallError() {
        kelvor::test::TemporaryAppData appData;
        kelvor::test::SignalServerFixture server;
        Desk caller(QStringLiteral("111111111"), server.port());
        QTRY_VERIFY(caller.service.isConnected());
        caller.service.requestCall(QStringLiteral("Remote Desktop"), QStringLiteral("999 999 999"));
        QTRY_COMPARE(caller.recorder.events.size(), 2);
        // The wording belongs to the server and is not fixed here. "error:" has 6 characters, so a
        // longer line means that there is some message to show.
        QVERIFY2(caller.recorder.events.at(1).startsWith("error:") && caller.recorder.events.at(1).size() > 6,
                 qPrintable(caller.recorder.events.at(1)));
    }

    // The server refuses a Desk ID while an earlier connection of it lives; a reconnect that
    // raced its own old connection would wait out the 4 s retry.
    void reconnectToTheSameServerRegistersAgainAtOnce() {
        kelvor::test::TemporaryAppData appData;
        kelvor::test::SignalServerFixture server;
        // Uses the shipped timing with its 4000 ms retry. If a reconnect were refused, it could
        // not register within the 2000 ms allowed below.
        Desk desk(QStringLiteral("111111111"), server.port(), kelvor::SignalingTiming{});
        QTRY_VERIFY(desk.service.isConnected());
        // Starts at 2 because the first registration is already in the log, so "round" equals the
        // number of registration lines expected after each reconnect.
        for (int round = 2; round <= 4; ++round) {
            QElapsedTimer clock;
            clock.start();
            desk.service.connect();
            QTRY_COMPARE(desk.log.filter(QStringLiteral("[Signal] Registered deskId=111111111")).size(),
                         round);
            QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
        }
        // Three reconnects later the screens have still heard nothing but the first "true".
        QCOMPARE(desk.recorder.events, QStringList{"connection:true"});
        QCOMPARE(desk.service.state(), State::Live);
    }

    void reconnectsWhenTheServerComesBack() {
        kelvor::test::TemporaryAppData appData;
        kelvor::test::SignalServerFixture server;
        Desk desk(QStringLiteral("111111111"), server.port(), kelvor::SignalingTiming{});
        QTRY_VERIFY(desk.service.isConnected());

        // Times taken as the events are delivered, not when a poll happens to notice them.
        QElapsedTimer clock;
        clock.start();
        qint64 lostAtMs = -1;
        qint64 backAtMs = -1;
        // The first false sets the time of the loss, and only a true after it counts as the
        // return. The initial connection is thus not mistaken for a recovery, and a repeated
        // failure does not move the start.
        QObject::connect(
            &desk.service, &SignalingService::onConnectionChanged, &desk.recorder,
            [&](bool connected) {
                if (!connected && lostAtMs < 0) {
                    lostAtMs = clock.elapsed();
                } else if (connected && lostAtMs >= 0) {
                    backAtMs = clock.elapsed();
                }
            },
            Qt::QueuedConnection);

        server.stop();
        QTRY_VERIFY(lostAtMs >= 0);
        // The desk is not configured again, so the server has to come back on the port it had
        // before for the retry to reach it.
        QVERIFY2(server.restart(), qPrintable(server.errorString()));
        // The client waits 4 s before its attempt, which leaves too little of the default 5 s for
        // the restart and the registration.
        QTRY_VERIFY_WITH_TIMEOUT(backAtMs >= 0, 10000);
        // Never sooner than the 4 s delay; the slack covers the queued delivery of the loss.
        QVERIFY2(backAtMs - lostAtMs >= 3990, qPrintable(QString::number(backAtMs - lostAtMs)));
        QCOMPARE(desk.recorder.events.count("connection:true"), 2);
        QCOMPARE(desk.recorder.events.last(), "connection:true");
    }
};

// The guiless main provides a QCoreApplication, whose event loop the sockets, timers and queued
// signals need, without requiring a display. The class with Q_OBJECT is defined in a source file,
// so its generated code has to be included at the end, after the class.
QTEST_GUILESS_MAIN(TestSignalingService)
#include "test_signaling_service.moc"
