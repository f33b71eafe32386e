/*
 * Drives a signalling server over real loopback sockets and checks what desks see on the wire
 * against the server's own statistics and log. A test builds a server with chosen options,
 * connects scripted desks to it, then waits for messages, close codes or counters. Well-behaved
 * desks answer the proof challenge and pings by themselves, while a hand-written raw client stays
 * silent where a test needs a desk that does not. The usual path is register, call, accept, relay
 * and hang up, and the tests branch off it at each step. The server works on its own thread, so
 * counters that lag behind a message are polled rather than read once.
 */
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QSslCertificate>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>
#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "command_line.h"
#include "self_signed_certificate.h"
#include "support/signal_server_fixture.h"
#include "test_desk.h"

using kelvor::test::callRequest;
using kelvor::test::sessionMessage;
using kelvor::test::SignalServerFixture;
using kelvor::test::TestDesk;

namespace {

const QString kType = QStringLiteral("type");
const QString kSessionId = QStringLiteral("sessionId");

// Starts from the fixture's defaults so that a test names just the settings it depends on. The
// parameter is a plain function pointer, so the lambdas passed here must capture nothing; a
// generic one with auto& still converts, with auto taken as ServerOptions.
kelvor::signal::ServerOptions optionsWith(void (*change)(kelvor::signal::ServerOptions&)) {
    auto options = SignalServerFixture::defaultOptions();
    change(options);
    return options;
}

// A plain TCP client that opens a WebSocket by hand and then answers nothing, not even pings.
class SilentDesk {
public:
    // Blocks until the TCP connection stands or five seconds pass, and reports neither outcome; a
    // failed connection shows up later in the wait methods. The desk says nothing further by
    // itself, so without waitUpgraded() the server gets a valid upgrade request but no proof of
    // the key.
    SilentDesk(quint16 port, const QString& deskId) : m_deskId(deskId) {
        // Reads no more than this from the kernel, so the server's frames pile up behind it.
        m_socket.setReadBufferSize(4096);
        m_socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        m_socket.waitForConnected(5000);
        m_socket.write(QStringLiteral("GET /desktop?deskId=%1&name=Silent&os=windows HTTP/1.1\r\n"
                                      "Host: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                      "Sec-WebSocket-Version: 13\r\n\r\n")
                           .arg(deskId)
                           .toLatin1());
    }
    QTcpSocket& socket() { return m_socket; }
    // Reads the server's 101 answer and its challenge, and answers that with a proof; a client may
    // send frames only after it.
    bool waitUpgraded() {
        // Bytes may arrive in several pieces, so each poll of the lambda appends what is there and
        // parses again from the start. The frame begins right after the blank line: its first byte
        // is at headerEnd + 4, its length byte at headerEnd + 5 and its JSON from headerEnd + 6.
        QByteArray answer;
        qsizetype headerEnd = -1;
        const auto challengeRead = [&] {
            answer += m_socket.readAll();
            // While the blank line has not arrived, indexOf gives -1 and the checks below stop at
            // their first test. The second test makes sure the length byte is present before the
            // third indexes it. With headerEnd at 150 and a length byte of 60, the wait ends once
            // 216 bytes are in.
            headerEnd = answer.indexOf("\r\n\r\n");
            // The challenge is one short unmasked text frame: two bytes of header, then the JSON.
            return headerEnd >= 0 && answer.size() >= headerEnd + 6 &&
                   answer.size() >= headerEnd + 6 + (answer[headerEnd + 5] & 0x7F);
        };
        // Both conditions matter: a refused upgrade might come with a body long enough to pass for
        // a frame, and only the 101 status line tells the two apart.
        if (!QTest::qWaitFor(challengeRead, 5000) || !answer.startsWith("HTTP/1.1 101")) {
            return false;
        }
        // Takes exactly the announced length, so bytes of a later frame that came in the same read
        // do not end up in the challenge.
        const QByteArray challenge = answer.mid(headerEnd + 6, answer[headerEnd + 5] & 0x7F);
        // The proof is made from the challenge, the Desk ID, the address and port this socket
        // connected to and the desk's key, which is why the ID is kept after the constructor.
        // Sending it does not wait for the server's verdict; tests that need the desk online poll
        // desksOnline afterwards.
        sendText(kelvor::test::proofAnswer(QString::fromUtf8(challenge), m_deskId,
                                           {"127.0.0.1", m_socket.peerPort()}, m_key)
                     .toUtf8());
        return true;
    }
    const kelvor::protocol::DeskKey& key() const { return m_key; }
    // One masked text frame, as a client must send it.
    void sendText(const QByteArray& payload) {
        // 0x81 marks a final text frame, so a message always goes out as one unfragmented piece.
        QByteArray frame(1, char(0x81));
        if (payload.size() < 126) {
            // The top bit says that a masking key follows, which the protocol demands of clients,
            // and the low seven bits hold the length. A payload of 50 bytes gives 0xB2.
            frame.append(char(0x80 | payload.size()));
        } else {
            // From 126 bytes on, the seven bits hold the marker 126 and the real length follows in
            // two bytes, high byte first: 300 bytes become 0x01 0x2C. Two bytes reach to 65535, so
            // payloads must not be longer than that.
            frame.append(char(0x80 | 126))
                .append(char(payload.size() >> 8))
                .append(char(payload.size() & 0xFF));
        }
        frame.append(4, '\0').append(payload);
        m_socket.write(frame);
    }
    // Runs the event loop while it waits, which lets the socket notice that the server has closed
    // it. Returns true at once if the socket is already unconnected, so several desks can be
    // waited for one after another whatever order they were dropped in.
    bool waitDisconnected(int timeoutMs) {
        return QTest::qWaitFor([this] { return m_socket.state() == QAbstractSocket::UnconnectedState; },
                               timeoutMs);
    }

private:
    QString m_deskId;
    // Each silent desk has a key of its own. The server ties the Desk ID to it once proven, so a
    // test that wants to come back under the same ID must pass this key on to the next desk.
    kelvor::protocol::DeskKey m_key = *kelvor::protocol::DeskKey::generate();
    QTcpSocket m_socket;
};

// An event log sink that keeps every line, written on the server's thread and read on the test's.
class CollectedLog {
public:
    // The returned log keeps a pointer to this object, so the collector has to outlive the server
    // that writes to it. The tests declare it before the server, which makes it the later of the
    // two to be destroyed.
    kelvor::signal::EventLog sink() {
        return kelvor::signal::EventLog([this](std::string_view line) {
            std::lock_guard lock(m_guard);
            // Builds a string of its own from the view, so the stored line does not depend on the
            // caller's buffer after the call returns.
            m_lines.emplace_back(line);
        });
    }
    // Matches text only where it directly follows the program's prefix, that is, at the start of a
    // message; whatever stands before the prefix is ignored. Asking for "stopped" finds a line
    // ending in "kelvor-signal: stopped" but not one where the word comes later in the message.
    // The text may be just the beginning of a message, which lets tests leave out parts that vary.
    bool contains(const std::string& text) const {
        std::lock_guard lock(m_guard);
        return std::any_of(m_lines.begin(), m_lines.end(), [&](const std::string& line) {
            return line.find(" kelvor-signal: " + text) != std::string::npos;
        });
    }

private:
    // Mutable because contains() is const and still has to lock against the server's thread adding
    // a line.
    mutable std::mutex m_guard;
    std::vector<std::string> m_lines;
};

kelvor::signal::ServerOptions loggingOptions() {
    auto options = SignalServerFixture::defaultOptions();
    options.logEvents = true;
    return options;
}

// Two registered desks with a call from the first to the second, ringing.
struct RingingCall {
    // Both desks must be registered before the call is sent, or the target would count as offline.
    // A QVERIFY in here would leave only the constructor and let the test run on, so the outcome
    // is gathered in ok, which tests check first. It is true only if both sides were told the
    // same, non-empty session ID.
    explicit RingingCall(const SignalServerFixture& server)
        : caller(server.deskUrl(QStringLiteral("100000001"), QStringLiteral("Caller PC")))
        , callee(server.deskUrl(QStringLiteral("100000002"), QStringLiteral("Callee PC"))) {
        ok = caller.waitRegistered() && callee.waitRegistered();
        caller.sendJson(callRequest(QStringLiteral("100000002"), QStringLiteral("SSH Terminal")));
        calling = caller.take(QStringLiteral("calling"));
        incoming = callee.take(QStringLiteral("incoming-call"));
        sessionId = calling.value(kSessionId).toString();
        ok = ok && !sessionId.isEmpty() && incoming.value(kSessionId).toString() == sessionId;
    }
    // Waits until the acceptance has come out at the caller's end, so when this returns true the
    // server has already marked the call as accepted and relaying can begin.
    bool accept() {
        callee.sendJson(sessionMessage(QStringLiteral("call-accepted"), sessionId));
        return caller.take(QStringLiteral("call-accepted")).value(kSessionId).toString() == sessionId;
    }

    TestDesk caller;
    TestDesk callee;
    QJsonObject calling;
    QJsonObject incoming;
    QString sessionId;
    bool ok = false;
};

}  // namespace

// Qt Test runs each private slot as a test of its own, and a slot named with _data supplies the
// rows for the slot of the same name, which then runs once per row. Each test function builds its
// own server, so sessions, limits and counters do not carry over and Desk IDs can be used again.
// Desks are mostly declared after the server, so they are gone before it is torn down.
class SignalServerTest : public QObject {
    Q_OBJECT

private slots:
    void registrationIsAnsweredAtOnce() {
        SignalServerFixture server;
        QVERIFY(server.isRunning());
        TestDesk first(server.deskUrl(QStringLiteral("824631908")));
        const QJsonObject registered = first.take(QStringLiteral("registered"));
        QCOMPARE(registered.value(QStringLiteral("deskId")).toString(), QStringLiteral("824631908"));
        // The count includes the desk being answered: the first one reads 1 and the second reads
        // 2.
        QCOMPARE(registered.value(QStringLiteral("totalOnline")).toInt(), 1);
        TestDesk second(server.deskUrl(QStringLiteral("100000002")));
        QCOMPARE(second.take(QStringLiteral("registered")).value(QStringLiteral("totalOnline")).toInt(), 2);
    }

    void refusedRegistrations_data() {
        QTest::addColumn<QString>("pathAndQuery");
        QTest::newRow("no deskId") << "/desktop?name=PC&os=windows";
        QTest::newRow("empty deskId") << "/desktop?deskId=&name=PC";
        QTest::newRow("space in deskId") << "/desktop?deskId=824%20631&name=PC";
        // Too long as well as well-formed otherwise: the ID consists of digits alone, so this row
        // tests the length and not the characters.
        QTest::newRow("33 characters") << "/desktop?deskId=" + QString(33, QLatin1Char('7'));
        QTest::newRow("not nine digits") << "/desktop?deskId=another_desk-2";
        QTest::newRow("no query at all") << "/desktop";
    }
    void refusedRegistrations() {
        QFETCH(QString, pathAndQuery);
        SignalServerFixture server;
        TestDesk desk(QUrl(QStringLiteral("ws://127.0.0.1:%1%2").arg(server.port()).arg(pathAndQuery)));
        QVERIFY(desk.waitClosed());
        // The refusal comes as a WebSocket close with a code and a readable reason, not as a
        // message, so receivedCount stays at 0 and the desk never shows up in desksOnline.
        QCOMPARE(desk.socket().closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);
        QVERIFY(!desk.socket().closeReason().isEmpty());
        QCOMPARE(desk.receivedCount(), 0);
        QCOMPARE(server.statistics().desksOnline, std::size_t{0});
    }

    void otherPathsGetNoWebSocket() {
        SignalServerFixture server;
        TestDesk desk(QUrl(QStringLiteral("ws://127.0.0.1:%1/other?deskId=100000012").arg(server.port())));
        QVERIFY(desk.waitClosed());
        QCOMPARE(desk.receivedCount(), 0);
    }

    void anotherKeyIsRefusedAndTheSameKeyReplacesTheOnlineDesk() {
        SignalServerFixture server;
        TestDesk first(server.deskUrl(QStringLiteral("100000555"), QStringLiteral("First")));
        QVERIFY(first.waitRegistered());
        // A desk built without a key argument does not share the first one's key, so this one asks
        // for the same ID as a different device.
        TestDesk stranger(server.deskUrl(QStringLiteral("100000555"), QStringLiteral("Stranger")));
        QVERIFY(stranger.waitClosed());
        QCOMPARE(stranger.socket().closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);
        QCOMPARE(stranger.socket().closeReason(), QStringLiteral("desk id owned by another device"));
        QCOMPARE(stranger.receivedCount(), 0);

        TestDesk caller(server.deskUrl(QStringLiteral("100000556")));
        QVERIFY(caller.waitRegistered());
        // The name in the answer shows which registration the ID currently leads to. "First" here
        // proves that the refused stranger left neither its name nor its connection behind.
        caller.sendJson(callRequest(QStringLiteral("100000555")));
        QCOMPARE(caller.take(QStringLiteral("calling")).value(QStringLiteral("targetName")).toString(),
                 QStringLiteral("First"));
        QVERIFY(first.isOpen());

        // Passing the first desk's key makes this the same device connecting again. The empty
        // second argument stands for no TLS settings.
        TestDesk newer(server.deskUrl(QStringLiteral("100000555"), QStringLiteral("Newer")), std::nullopt,
                       first.key());
        QVERIFY(newer.waitRegistered());
        QVERIFY(first.waitClosed());
        QCOMPARE(first.socket().closeCode(), QWebSocketProtocol::CloseCodeNormal);
        QCOMPARE(first.socket().closeReason(), QStringLiteral("replaced by a newer connection"));
        // The same question as before now has to give "Newer", so calls go to the replacement and
        // not to the connection that was just closed.
        caller.sendJson(callRequest(QStringLiteral("100000555")));
        QCOMPARE(caller.take(QStringLiteral("calling")).value(QStringLiteral("targetName")).toString(),
                 QStringLiteral("Newer"));
    }

    void aDeskThatNeverProvesIsDroppedAfterTheHandshakeTime() {
        SignalServerFixture server(optionsWith([](auto& options) {
            // The second bounds the closing handshake, which the silent desk never answers.
            options.router.proofTimeout = std::chrono::milliseconds(300);
            options.handshakeTimeout = std::chrono::milliseconds(300);
        }));
        // waitUpgraded() is deliberately not called, so the challenge stays unanswered and the
        // proof timeout is what ends the connection.
        SilentDesk silent(server.port(), QStringLiteral("100000777"));
        QElapsedTimer clock;
        clock.start();
        QVERIFY(silent.waitDisconnected(5000));
        // The lower bound shows that the desk was given its time instead of being dropped at once.
        // It sits 50 ms under the timeout because the clock here and the server's timer do not
        // start at the same moment.
        QVERIFY(clock.elapsed() >= 250);
        QCOMPARE(server.statistics().desksOnline, std::size_t{0});
    }

    void aDeskThatStopsAnsweringPingsGivesWayToTheNewcomer() {
        SignalServerFixture server(
            optionsWith([](auto& options) { options.pingInterval = std::chrono::milliseconds(100); }));
        SilentDesk silent(server.port(), QStringLiteral("100000777"));
        QVERIFY(silent.waitUpgraded());
        // The proof has only been sent at this point. Waiting for the count makes sure the desk is
        // registered, so the drop that follows concerns an online desk and its ID is already tied
        // to its key.
        QTRY_COMPARE(server.statistics().desksOnline, std::size_t{1});
        // Two unanswered pings, then it is dropped; a desk that answers stays meanwhile.
        TestDesk live(server.deskUrl(QStringLiteral("100000778")));
        QVERIFY(live.waitRegistered());
        QVERIFY(silent.waitDisconnected(5000));
        QVERIFY(live.isOpen());
        // Needs the silent desk's key, since the ID stays tied to it after the drop; any other key
        // would be refused.
        TestDesk newcomer(server.deskUrl(QStringLiteral("100000777")), std::nullopt, silent.key());
        QVERIFY(newcomer.waitRegistered());
    }

    void aPingSweepReachesEveryDeskWhenTheyAreMany() {
        SignalServerFixture server(optionsWith([](auto& options) {
            options.pingInterval = std::chrono::milliseconds(100);
            // A limit of 0 means no limit. Both are lifted because 201 desks with new IDs come
            // from the one loopback address here.
            options.maxPerAddress = 0;
            options.router.newIdsPerAddressPerHour = 0;
        }));
        // Far more than the sweep pings before it lets other work run, so it has to resume.
        constexpr int kSilentDesks = 200;
        // Held through pointers because a desk contains a socket, which can be neither copied nor
        // moved when the vector grows.
        std::vector<std::unique_ptr<SilentDesk>> silent;
        for (int index = 0; index < kSilentDesks; ++index) {
            // The IDs run from 800000000 to 800000199. The answering desk below takes 799999999,
            // just outside that range, so it cannot replace one of them.
            silent.push_back(std::make_unique<SilentDesk>(server.port(), QString::number(800000000 + index)));
        }
        for (const auto& desk : silent) {
            QVERIFY(desk->waitUpgraded());
        }
        QTRY_COMPARE_WITH_TIMEOUT(server.statistics().desksOnline, std::size_t(kSilentDesks), 10000);
        TestDesk live(server.deskUrl(QStringLiteral("799999999")));
        QVERIFY(live.waitRegistered());
        for (const auto& desk : silent) {
            QVERIFY(desk->waitDisconnected(5000));
        }
        // The one desk that answers its pings is the one left, so the sweep drops desks for their
        // silence and not for their number.
        QVERIFY(live.isOpen());
        QCOMPARE(server.statistics().desksOnline, std::size_t{1});
    }

    void callIsSetUpAcceptedRelayedAndHungUp() {
        SignalServerFixture server;
        RingingCall call(server);
        QVERIFY(call.ok);
        QCOMPARE(call.calling.value(QStringLiteral("targetDeskId")).toString(), QStringLiteral("100000002"));
        QCOMPARE(call.calling.value(QStringLiteral("targetName")).toString(), QStringLiteral("Callee PC"));
        QCOMPARE(call.incoming.value(QStringLiteral("callerDeskId")).toString(), QStringLiteral("100000001"));
        QCOMPARE(call.incoming.value(QStringLiteral("callerName")).toString(), QStringLiteral("Caller PC"));
        QCOMPARE(call.incoming.value(QStringLiteral("protocol")).toString(), QStringLiteral("SSH Terminal"));
        QVERIFY(call.accept());

        // Relayed byte for byte, in both directions.
        const QString offer =
            QStringLiteral(R"({"type":"offer","sessionId":"%1","sdp":"v=0 ü","extra":[1,2]})")
                .arg(call.sessionId);
        call.caller.sendText(offer);
        QVERIFY(!call.callee.take(QStringLiteral("offer")).isEmpty());
        // Puts the session ID before the type, so the server must not rely on the order of the
        // keys.
        const QString answer = QStringLiteral(R"({"sessionId":"%1","type":"answer"})").arg(call.sessionId);
        call.callee.sendText(answer);
        QVERIFY(!call.caller.take(QStringLiteral("answer")).isEmpty());
        call.caller.sendJson(sessionMessage(QStringLiteral("hangup"), call.sessionId));
        QCOMPARE(call.callee.take(QStringLiteral("hangup")).value(kSessionId).toString(), call.sessionId);
        // Polled, because the relayed hangup can reach the other desk before the session count is
        // seen to drop.
        QTRY_COMPARE(server.statistics().sessions, std::size_t{0});
    }

    void relayedFramesAreUnchanged() {
        SignalServerFixture server;
        RingingCall call(server);
        QVERIFY(call.ok);
        QVERIFY(call.accept());
        // The odd spacing, the trailing zero in 1.50 and the escaped letter are details that
        // parsing and writing the JSON again need not preserve, so they expose a server that
        // rebuilds the message. The string is raw, so the escape travels as six characters.
        const QString input = QStringLiteral(R"({"type":"input","sessionId":"%1","x": 1.50,"keys":"\u00e9"})")
                                  .arg(call.sessionId);
        call.caller.sendText(input);
        QVERIFY(!call.callee.take(QStringLiteral("input")).isEmpty());
        QCOMPARE(call.callee.receivedCount(), 3);  // registered, incoming-call, input
        // Sent a second time because take() hands over a parsed object and removes the message.
        // The repeat is left in pending(), where its raw text can be compared with what was sent.
        call.caller.sendText(input);
        QTRY_COMPARE(call.callee.pending().size(), 1);
        QCOMPARE(call.callee.pending().first(), input);
    }

    void rejectionIsRelayedWithItsReason() {
        SignalServerFixture server;
        RingingCall call(server);
        QVERIFY(call.ok);
        QJsonObject reject = sessionMessage(QStringLiteral("call-rejected"), call.sessionId);
        reject.insert(QStringLiteral("reason"), QStringLiteral("Declined by remote user"));
        call.callee.sendJson(reject);
        const QJsonObject rejected = call.caller.take(QStringLiteral("call-rejected"));
        QCOMPARE(rejected.value(kSessionId).toString(), call.sessionId);
        QCOMPARE(rejected.value(QStringLiteral("reason")).toString(),
                 QStringLiteral("Declined by remote user"));
        // A rejection ends the session just as a hangup does.
        QTRY_COMPARE(server.statistics().sessions, std::size_t{0});
    }

    void theCallerIsWhoTheConnectionRegisteredAs() {
        SignalServerFixture server;
        TestDesk caller(server.deskUrl(QStringLiteral("100000200"), QStringLiteral("Honest")));
        TestDesk callee(server.deskUrl(QStringLiteral("100000201")));
        QVERIFY(caller.waitRegistered() && callee.waitRegistered());
        // The request carries an ID and a name that do not belong to the sender. The callee must
        // see the values the connection registered with, so the server has to fill in these fields
        // itself instead of passing on what it was sent.
        QJsonObject forged = callRequest(QStringLiteral("100000201"));
        forged.insert(QStringLiteral("callerDeskId"), QStringLiteral("999999999"));
        forged.insert(QStringLiteral("callerName"), QStringLiteral("Bank Support"));
        caller.sendJson(forged);
        const QJsonObject incoming = callee.take(QStringLiteral("incoming-call"));
        QCOMPARE(incoming.value(QStringLiteral("callerDeskId")).toString(), QStringLiteral("100000200"));
        QCOMPARE(incoming.value(QStringLiteral("callerName")).toString(), QStringLiteral("Honest"));
    }

    void callErrors_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("message");
        QTest::newRow("offline") << "123456789"
                                 << "Desk 123456789 is not online.";
        // Has to stay equal to the ID that callErrors() registers its caller under; with another
        // number this row would test an offline desk.
        QTest::newRow("oneself") << "100000300"
                                 << "You cannot call your own desk.";
        QTest::newRow("not a Desk ID") << "12 34"
                                       << "That Desk ID does not exist.";
    }
    void callErrors() {
        QFETCH(QString, target);
        QFETCH(QString, message);
        SignalServerFixture server;
        TestDesk caller(server.deskUrl(QStringLiteral("100000300")));
        QVERIFY(caller.waitRegistered());
        caller.sendJson(callRequest(target));
        QCOMPARE(caller.take(QStringLiteral("call-error")).value(QStringLiteral("message")).toString(),
                 message);
        // Read once without polling: a call that ends in an error must not have created a session
        // by the time the caller hears of it.
        QCOMPARE(server.statistics().sessions, std::size_t{0});
    }

    void messagesFromADeskThatIsNotAPartyAreDropped() {
        SignalServerFixture server;
        RingingCall call(server);
        QVERIFY(call.ok);
        TestDesk stranger(server.deskUrl(QStringLiteral("100000003")));
        QVERIFY(stranger.waitRegistered());
        // The stranger knows the right session ID, so only the check of who sends it can stop
        // these messages.
        stranger.sendJson(sessionMessage(QStringLiteral("call-accepted"), call.sessionId));
        stranger.sendJson(sessionMessage(QStringLiteral("hangup"), call.sessionId));
        // The caller cannot answer its own call either.
        call.caller.sendJson(sessionMessage(QStringLiteral("call-accepted"), call.sessionId));
        // Two messages from the stranger and one from the caller make three. Waiting for the count
        // also ensures that all of them were handled before the real acceptance is sent.
        QTRY_COMPARE(server.statistics().droppedMessages, std::uint64_t{3});
        // Succeeds only if the session is still ringing, which proves that the stranger's hangup
        // did not end it and that the early acceptances did not count.
        QVERIFY(call.accept());
        stranger.sendJson(sessionMessage(QStringLiteral("offer"), call.sessionId));
        QTRY_COMPARE(server.statistics().droppedMessages, std::uint64_t{4});
        // A legitimate message goes last as a marker. Frames to the callee arrive in order, so
        // anything wrongly relayed earlier would be in pending() once this one has been taken.
        call.caller.sendJson(sessionMessage(QStringLiteral("ready"), call.sessionId));
        QVERIFY(!call.callee.take(QStringLiteral("ready")).isEmpty());
        QVERIFY(call.callee.pending().isEmpty());
        QVERIFY(call.caller.pending().isEmpty());
        // The one message is the stranger's own registration, so dropped messages are not answered
        // with an error.
        QCOMPARE(stranger.receivedCount(), 1);
    }

    void frameSizeLimit_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("closed");
        QTest::newRow("64 KiB stays") << 64 * 1024 << false;
        QTest::newRow("one byte more closes") << 64 * 1024 + 1 << true;
    }
    void frameSizeLimit() {
        QFETCH(int, size);
        QFETCH(bool, closed);
        SignalServerFixture server;
        TestDesk desk(server.deskUrl(QStringLiteral("100000400")));
        QVERIFY(desk.waitRegistered());
        desk.sendText(QString(size, QLatin1Char('x')));
        if (closed) {
            QVERIFY(desk.waitClosed());
            QCOMPARE(desk.socket().closeCode(), QWebSocketProtocol::CloseCodeTooMuchData);
            QTRY_COMPARE(server.statistics().desksOnline, std::size_t{0});
        } else {
            // The 65536 characters are not JSON, so being counted as malformed shows that the
            // frame passed the size check and reached the parser. At 65537 the connection is
            // closed instead.
            QTRY_COMPARE(server.statistics().malformedFrames, std::uint64_t{1});
            QVERIFY(desk.isOpen());
        }
    }

    void malformedFramesAreDroppedAndTheConnectionStays_data() {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<bool>("binary");
        QTest::newRow("not JSON") << QByteArray("call me") << false;
        QTest::newRow("truncated JSON") << QByteArray(R"({"type":"call-request")") << false;
        QTest::newRow("array") << QByteArray(R"(["call-request"])") << false;
        QTest::newRow("type not a string") << QByteArray(R"({"type":7})") << false;
        QTest::newRow("no type") << QByteArray(R"({"targetDeskId":"100000501"})") << false;
        QTest::newRow("call-request without target") << QByteArray(R"({"type":"call-request"})") << false;
        QTest::newRow("target not a string")
            << QByteArray(R"({"type":"call-request","targetDeskId":501})") << false;
        QTest::newRow("hangup without session") << QByteArray(R"({"type":"hangup"})") << false;
        // The content is a valid call request to a desk that is online, so the frame type alone
        // makes it malformed.
        QTest::newRow("binary frame")
            << QByteArray(R"({"type":"call-request","targetDeskId":"100000501"})") << true;
    }
    void malformedFramesAreDroppedAndTheConnectionStays() {
        QFETCH(QByteArray, frame);
        QFETCH(bool, binary);
        SignalServerFixture server;
        TestDesk caller(server.deskUrl(QStringLiteral("100000500")));
        TestDesk callee(server.deskUrl(QStringLiteral("100000501")));
        QVERIFY(caller.waitRegistered() && callee.waitRegistered());
        if (binary) {
            caller.socket().sendBinaryMessage(frame);
        } else {
            caller.sendText(QString::fromUtf8(frame));
        }
        QTRY_COMPARE(server.statistics().malformedFrames, std::uint64_t{1});
        caller.sendJson(callRequest(QStringLiteral("100000501")));
        QVERIFY(!caller.take(QStringLiteral("calling")).isEmpty());
        // The registration and the calling message make two, so the bad frame got no reply at all,
        // and in the binary row no second call was set up.
        QCOMPARE(caller.receivedCount(), 2);
    }

    void anUnansweredCallTimesOut() {
        SignalServerFixture server(
            optionsWith([](auto& options) { options.router.ringTimeout = std::chrono::milliseconds(200); }));
        RingingCall call(server);
        QVERIFY(call.ok);
        // Both sides are told, each in its own way: the caller gets an error with a message and
        // the session ID, the callee a hangup for the same session.
        const QJsonObject error = call.caller.take(QStringLiteral("call-error"));
        QVERIFY(!error.value(QStringLiteral("message")).toString().isEmpty());
        QCOMPARE(error.value(kSessionId).toString(), call.sessionId);
        QCOMPARE(call.callee.take(QStringLiteral("hangup")).value(kSessionId).toString(), call.sessionId);
        // Too late to accept now: the callee is told again that the call has ended.
        call.callee.sendJson(sessionMessage(QStringLiteral("call-accepted"), call.sessionId));
        QCOMPARE(call.callee.take(QStringLiteral("hangup")).value(kSessionId).toString(), call.sessionId);
        QCOMPARE(server.statistics().sessions, std::size_t{0});
    }

    void theRingTimeOutFlagEndsAnUnansweredCallAfterItsTime() {
        auto options = SignalServerFixture::defaultOptions();
        const auto commandLine = kelvor::signal::parseCommandLine({"--ring-timeout", "1"});
        QVERIFY2(commandLine.error.empty(), commandLine.error.c_str());
        // Only the parsed ring timeout is taken over. The other settings stay as the fixture has
        // them, so the flag is the one thing that differs from an ordinary test server.
        options.router.ringTimeout = commandLine.options.router.ringTimeout;
        SignalServerFixture server(options);
        QElapsedTimer sinceCallRequest;
        // Started before the desks even connect, so the measured time is at least as long as the
        // ringing. This makes the later check for 1000 ms hold on a slow machine too.
        sinceCallRequest.start();
        RingingCall call(server);
        QVERIFY(call.ok);
        // Still ringing shortly before the second is up (unless a loaded machine already let it pass).
        QTest::qWait(std::max(0, int(800 - sinceCallRequest.elapsed())));
        // If setup took 120 ms, the wait above lasts 680 ms and the look happens at about 800 ms.
        // A timeout of 0 takes only what has already arrived. When 950 ms have passed the look is
        // skipped, which also leaves an error that has come in for the next take().
        QVERIFY(sinceCallRequest.elapsed() >= 950 ||
                call.caller.take(QStringLiteral("call-error"), 0).isEmpty());
        QVERIFY(!call.caller.take(QStringLiteral("call-error"), 5000)
                     .value(QStringLiteral("message"))
                     .toString()
                     .isEmpty());
        QVERIFY2(sinceCallRequest.elapsed() >= 1000, qPrintable(QString::number(sinceCallRequest.elapsed())));
        QTRY_COMPARE(server.statistics().sessions, std::size_t{0});
    }

    void anAcceptedCallDoesNotTimeOut() {
        SignalServerFixture server(
            optionsWith([](auto& options) { options.router.ringTimeout = std::chrono::milliseconds(200); }));
        RingingCall call(server);
        QVERIFY(call.ok);
        QVERIFY(call.accept());
        // Twice the ring timeout, so a timer left running after the acceptance would have fired by
        // now.
        QTest::qWait(400);
        QCOMPARE(server.statistics().sessions, std::size_t{1});
        QVERIFY(call.caller.pending().isEmpty());
    }

    void aPartyThatLeavesEndsItsSessions_data() {
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<bool>("callerLeaves");
        QTest::newRow("live, caller leaves") << true << true;
        QTest::newRow("live, callee leaves") << true << false;
        QTest::newRow("ringing, caller leaves") << false << true;
    }
    void aPartyThatLeavesEndsItsSessions() {
        QFETCH(bool, accepted);
        QFETCH(bool, callerLeaves);
        SignalServerFixture server;
        RingingCall call(server);
        QVERIFY(call.ok);
        if (accepted) {
            QVERIFY(call.accept());
        }
        TestDesk& leaving = callerLeaves ? call.caller : call.callee;
        TestDesk& staying = callerLeaves ? call.callee : call.caller;
        leaving.socket().close();
        // The session ID tells the remaining desk which call has ended. The same message is
        // expected whether the call was live or still ringing.
        QCOMPARE(staying.take(QStringLiteral("peer-left")).value(kSessionId).toString(), call.sessionId);
        QTRY_COMPARE(server.statistics().sessions, std::size_t{0});
        QCOMPARE(server.statistics().desksOnline, std::size_t{1});
    }

    void aSlowReaderIsDropped() {
        SignalServerFixture server(optionsWith([](auto& options) { options.maxQueuedBytes = 64 * 1024; }));
        TestDesk host(server.deskUrl(QStringLiteral("100000900")));
        QVERIFY(host.waitRegistered());
        SilentDesk slow(server.port(), QStringLiteral("100000901"));
        QVERIFY(slow.waitUpgraded());
        // The slow desk places the call itself, as raw JSON, since it has no helper for reading
        // replies. Its calling message stays unread along with all that follows.
        slow.sendText(R"({"type":"call-request","targetDeskId":"100000900"})");
        const QString sessionId = host.take(QStringLiteral("incoming-call")).value(kSessionId).toString();
        QVERIFY(!sessionId.isEmpty());
        host.sendJson(sessionMessage(QStringLiteral("call-accepted"), sessionId));
        // Far more than the socket buffers on both sides hold, in frames just under the limit.
        const QString offer = QStringLiteral(R"({"type":"offer","sessionId":"%1","sdp":"%2"})")
                                  .arg(sessionId, QString(60 * 1024, QLatin1Char('s')));
        // After waitUpgraded() nothing reads from the slow socket any more, so data backs up into
        // the server's queue until it passes 64 KiB. Up to 600 offers of about 60 KiB make some 35
        // MiB. The loop stops early once the drop is noticed, and the fixed count ends it
        // otherwise.
        for (int index = 0; index < 600 && slow.socket().state() == QAbstractSocket::ConnectedState;
             ++index) {
            host.sendText(offer);
            // Lets the event loop run, so the host's frames really leave and the slow socket's
            // state can change.
            QTest::qWait(0);
        }
        // Only the slow reader pays: the host learns that its peer is gone and stays connected,
        // although it was the one sending the flood.
        QCOMPARE(host.take(QStringLiteral("peer-left")).value(kSessionId).toString(), sessionId);
        QVERIFY(host.isOpen());
        QTRY_COMPARE(server.statistics().desksOnline, std::size_t{1});
    }

    void secureWebSocket() {
        QTemporaryDir folder;
        std::string certificateFile, key;
        // Fills in the paths of both files. The folder is declared before the server, so the files
        // exist for as long as the server does.
        QVERIFY(kelvor::test::writeSelfSignedCertificate(folder.path().toStdString(), certificateFile, key));
        const QString certificate = QString::fromStdString(certificateFile);
        auto options = SignalServerFixture::defaultOptions();
        options.tlsCertificateFile = certificateFile;
        options.tlsKeyFile = key;
        SignalServerFixture server(options);
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));

        QSslConfiguration trustOurs = QSslConfiguration::defaultConfiguration();
        // The certificate is signed by itself and no system authority vouches for it, so the desks
        // must trust it explicitly as their authority or the TLS handshake would fail.
        trustOurs.setCaCertificates(QSslCertificate::fromPath(certificate));
        QUrl secure = server.deskUrl(QStringLiteral("100000950"));
        secure.setScheme(QStringLiteral("wss"));
        TestDesk caller(secure, trustOurs);
        secure.setQuery(QStringLiteral("deskId=100000951&name=Callee&os=windows"));
        TestDesk callee(secure, trustOurs);
        QVERIFY(caller.waitRegistered() && callee.waitRegistered());
        caller.sendJson(callRequest(QStringLiteral("100000951")));
        QCOMPARE(
            callee.take(QStringLiteral("incoming-call")).value(QStringLiteral("callerDeskId")).toString(),
            QStringLiteral("100000950"));

        // Plain ws on a TLS port gets nowhere.
        TestDesk plain(server.deskUrl(QStringLiteral("100000952")));
        QVERIFY(plain.waitClosed());
        QCOMPARE(plain.receivedCount(), 0);
    }

    void startFailsWithAReason_data() {
        QTest::addColumn<QString>("listen");
        QTest::addColumn<bool>("portInUse");
        QTest::addColumn<QString>("certificate");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("reason");
        // The port is known only at run time, so the expected text stops at the colon before it.
        // The reasons in these rows are fragments that the error must contain, not whole messages.
        QTest::newRow("port in use") << "127.0.0.1" << true << ""
                                     << ""
                                     << "cannot listen on 127.0.0.1:";
        QTest::newRow("not an address") << "127.0.0.300" << false << ""
                                        << ""
                                        << "not an IP address";
        QTest::newRow("missing certificate") << "127.0.0.1" << false << "/nonexistent/cert.pem"
                                             << "/nonexistent/key.pem"
                                             << "/nonexistent/cert.pem";
        QTest::newRow("certificate without key") << "127.0.0.1" << false << "cert.pem"
                                                 << ""
                                                 << "TLS";
    }
    void startFailsWithAReason() {
        QFETCH(QString, listen);
        QFETCH(bool, portInUse);
        QFETCH(QString, certificate);
        QFETCH(QString, key);
        QFETCH(QString, reason);
        SignalServerFixture holder;
        kelvor::signal::ServerOptions options = SignalServerFixture::defaultOptions();
        options.listenAddress = listen.toStdString();
        // The holder is a running server, so asking for its port forces a clash. Port 0 in the
        // other rows lets the system pick a free one, so a failure there must come from the
        // setting under test.
        options.port = portInUse ? holder.port() : 0;
        options.tlsCertificateFile = certificate.toStdString();
        options.tlsKeyFile = key.toStdString();
        // Built directly and not through the fixture, because the test needs the result of start()
        // and the error text it writes.
        kelvor::signal::SignalServer server(options);
        std::string error;
        QVERIFY(!server.start(&error));
        QVERIFY2(QString::fromStdString(error).contains(reason), error.c_str());
        QVERIFY(!server.isRunning());
    }

    void connectionLimits_data() {
        QTest::addColumn<int>("maxPerAddress");
        QTest::addColumn<int>("maxConnections");
        QTest::newRow("per address") << 2 << 100;
        // A per-address limit of 0 is off, so with two connections allowed in total only the
        // overall limit can refuse the third desk. In the other row the total of 100 is far away
        // and the per-address limit of 2 does it.
        QTest::newRow("in total") << 0 << 2;
    }
    void connectionLimits() {
        QFETCH(int, maxPerAddress);
        QFETCH(int, maxConnections);
        auto options = SignalServerFixture::defaultOptions();
        options.maxPerAddress = std::size_t(maxPerAddress);
        options.maxConnections = std::size_t(maxConnections);
        SignalServerFixture server(options);
        // Held by pointer so that the test can end this desk's connection in the middle while the
        // second one stays.
        auto first = std::make_unique<TestDesk>(server.deskUrl(QStringLiteral("100000601")));
        TestDesk second(server.deskUrl(QStringLiteral("100000602")));
        QVERIFY(first->waitRegistered() && second.waitRegistered());
        TestDesk third(server.deskUrl(QStringLiteral("100000603")));
        QVERIFY(third.waitClosed());
        QCOMPARE(third.receivedCount(), 0);
        first.reset();
        // Only the second desk remains, so both the refused and the closed connection have been
        // taken off the count. Connecting the fourth desk before that could still run into the
        // limit.
        QTRY_COMPARE(server.statistics().connections, std::size_t{1});
        TestDesk fourth(server.deskUrl(QStringLiteral("100000604")));
        QVERIFY(fourth.waitRegistered());
    }

    void anUnfinishedHandshakeIsDropped() {
        SignalServerFixture server(
            optionsWith([](auto& options) { options.handshakeTimeout = std::chrono::milliseconds(200); }));
        QTcpSocket idle;
        idle.connectToHost(QStringLiteral("127.0.0.1"), server.port());
        QVERIFY(idle.waitForConnected(5000));
        // The blank line that ends an HTTP request is left out, so the server keeps waiting for
        // more headers until its handshake timeout closes the connection.
        idle.write("GET /desktop?deskId=100000700 HTTP/1.1\r\nHost: 127.0.0.1\r\n");
        QTRY_COMPARE_WITH_TIMEOUT(idle.state(), QAbstractSocket::UnconnectedState, 5000);
        QCOMPARE(server.statistics().connections, std::size_t{0});
    }

    void theEventLogGoesToTheSinkItWasGiven() {
        CollectedLog log;
        kelvor::signal::SignalServer server(loggingOptions(), log.sink());
        QVERIFY(server.start());
        const std::uint16_t port = server.port();
        {
            TestDesk desk(
                QUrl(QStringLiteral("ws://127.0.0.1:%1/desktop?deskId=100000810&name=PC").arg(port)));
            QVERIFY(desk.waitRegistered());
        }
        // The desk's scope has ended, but its closing is handled on the server's thread. Stopping
        // before the count is 0 could give the connection another end than the one this test is
        // about.
        QTRY_COMPARE(server.statistics().connections, std::size_t{0});
        server.stop();
        QVERIFY(log.contains("listening on 127.0.0.1:" + std::to_string(port)));
        QVERIFY(log.contains("connection #1 from 127.0.0.1:"));
        QVERIFY(log.contains("connection #1 closed: "));
        QVERIFY(log.contains("stopped"));
    }

    void aDeskDroppedForMissedPongsIsLoggedWithThatReason() {
        CollectedLog log;
        auto options = loggingOptions();
        options.pingInterval = std::chrono::milliseconds(100);
        kelvor::signal::SignalServer server(options, log.sink());
        QVERIFY(server.start());
        SilentDesk silent(server.port(), QStringLiteral("100000777"));
        QVERIFY(silent.waitUpgraded());
        QVERIFY(silent.waitDisconnected(5000));
        // The server's side of the closing may be logged slightly after the socket here sees it,
        // so the line is polled for. Being the server's first connection, the silent desk has
        // number 1.
        QTRY_VERIFY(log.contains("connection #1 closed: missed 2 pongs"));
    }

    void aFloodFromFreshDeskIdsRingsTheVictimAtMostTenTimes() {
        SignalServerFixture server;
        TestDesk victim(server.deskUrl(QStringLiteral("500000000")));
        // Taking the registration here leaves pending() empty, so later it holds just what the
        // calls have brought.
        QVERIFY(victim.waitRegistered());
        // Every caller comes from 127.0.0.1 under a Desk ID of its own, and calls once.
        std::vector<std::unique_ptr<TestDesk>> callers;
        int refused = 0;
        for (int index = 0; index < 15; ++index) {
            callers.push_back(std::make_unique<TestDesk>(server.deskUrl(QString::number(100000000 + index))));
            QVERIFY(callers.back()->waitRegistered());
            callers.back()->sendJson(callRequest(QStringLiteral("500000000")));
            // Calls 0 to 9 ring and calls 10 to 14 are refused, five in all. Each caller has used
            // one call of its own, so the limit must be counted for the desk being called.
            if (index >= 10) {
                const QJsonObject error = callers.back()->take(QStringLiteral("call-error"));
                QCOMPARE(error.value(QStringLiteral("message")).toString(),
                         QStringLiteral("Desk 500000000 is receiving too many calls. Try again later."));
                ++refused;
            } else {
                QVERIFY(!callers.back()->take(QStringLiteral("calling")).isEmpty());
            }
        }
        QCOMPARE(refused, 5);
        // Gives a surplus incoming call time to arrive before the exact count is taken. The
        // callers are still held in the vector, so no peer-left messages mix with the calls.
        QTest::qWait(200);
        QCOMPARE(victim.pending().count(), 10);
        QVERIFY(std::all_of(victim.pending().begin(), victim.pending().end(), [](const QString& text) {
            return text.contains(QStringLiteral("incoming-call"));
        }));
    }

    // Over its budget of new IDs a source is told to try again later, in a code the desk retries
    // under the same ID; its owners are still served.
    void newIdsOverBudgetWaitAndOwnersComeBack() {
        SignalServerFixture server(
            optionsWith([](auto& options) { options.router.newIdsPerAddressPerHour = 1; }));
        // Carries the key out of the block below, whose end disconnects the desk; the optional is
        // empty until then.
        std::optional<kelvor::protocol::DeskKey> ownerKey;
        {
            TestDesk owner(server.deskUrl(QStringLiteral("100000001")));
            QVERIFY(owner.waitRegistered());
            ownerKey = owner.key();
        }
        TestDesk fresh(server.deskUrl(QStringLiteral("100000002")));
        QVERIFY(fresh.waitClosed());
        // Compared as a number because Qt's enumeration has no name for this code; WebSocket
        // leaves the range from 4000 to 4999 to applications.
        QCOMPARE(int(fresh.socket().closeCode()), 4013);
        QCOMPARE(fresh.socket().closeReason(), QStringLiteral("try again later"));
        // The single new ID of the budget is already spent, so this succeeds only if a known ID
        // returning with its own key is not charged as new.
        TestDesk owner(server.deskUrl(QStringLiteral("100000001")), std::nullopt, ownerKey);
        QVERIFY(owner.waitRegistered());
    }

    void bindingsSurviveARestart() {
        SignalServerFixture server;
        std::optional<kelvor::protocol::DeskKey> ownerKey;
        {
            TestDesk owner(server.deskUrl(QStringLiteral("824631908")));
            QVERIFY(owner.waitRegistered());
            ownerKey = owner.key();
        }
        QVERIFY(server.restart());
        // Nobody is online under this ID after the restart, so only a remembered binding can lead
        // to the refusal.
        TestDesk stranger(server.deskUrl(QStringLiteral("824631908")));
        QVERIFY(stranger.waitClosed());
        QCOMPARE(stranger.socket().closeReason(), QStringLiteral("desk id owned by another device"));
        TestDesk owner(server.deskUrl(QStringLiteral("824631908")), std::nullopt, ownerKey);
        QVERIFY(owner.waitRegistered());
    }

    void restartKeepsThePortAndDropsTheDesks() {
        SignalServerFixture server;
        const quint16 port = server.port();
        TestDesk desk(server.deskUrl(QStringLiteral("100000800")));
        QVERIFY(desk.waitRegistered());
        server.stop();
        QVERIFY(desk.waitClosed());
        QVERIFY(!server.isRunning());
        QVERIFY(server.restart());
        QCOMPARE(server.port(), port);
        // Uses the old key, since the ID is still tied to it after the restart. A total of 1 shows
        // that the desk from before the stop is no longer counted.
        TestDesk again(server.deskUrl(QStringLiteral("100000800")), std::nullopt, desk.key());
        QCOMPARE(again.take(QStringLiteral("registered")).value(QStringLiteral("totalOnline")).toInt(), 1);
    }
};

// Runs the tests with an event loop but no graphical application, so no display is needed. The
// generated file included after it is required because the class with Q_OBJECT is defined in a
// source file and not in a header.
QTEST_GUILESS_MAIN(SignalServerTest)
#include "signal_server_test.moc"
