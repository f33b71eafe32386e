#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <map>

#include "session_id.h"
#include "signal_router.h"

using kelvor::signal::ConnectionId;
using kelvor::signal::RouterAction;
using kelvor::signal::RouterOptions;
using kelvor::signal::SignalRouter;

namespace {

using namespace std::chrono_literals;

// Feeds the router and keeps what it sends to each connection, as a desk's inbox would.
class Harness {
public:
    explicit Harness(RouterOptions options = {})
        : router(options, [this] { return QStringLiteral("session-%1").arg(++m_sessions).toStdString(); }) {}

    ConnectionId connect(const std::string& deskId, const std::string& name = "PC") {
        const ConnectionId connection = m_nextConnection++;
        run(router.registerDesk(connection, {deskId, name, "windows", {}}));
        return connection;
    }
    void send(ConnectionId connection, const QJsonObject& message) {
        sendText(connection, QJsonDocument(message).toJson(QJsonDocument::Compact).toStdString());
    }
    void sendText(ConnectionId connection, const std::string& text) {
        run(router.receive(connection, text, now));
    }
    void leave(ConnectionId connection) { run(router.disconnect(connection)); }
    void advance(std::chrono::milliseconds by) {
        now += by;
        run(router.expireRinging(now));
    }
    // The oldest message not yet taken for this connection; empty when there is none.
    QJsonObject take(ConnectionId connection) {
        auto& messages = inbox[connection];
        if (messages.empty()) {
            return {};
        }
        const QJsonObject first =
            QJsonDocument::fromJson(QByteArray::fromStdString(messages.front())).object();
        messages.erase(messages.begin());
        return first;
    }
    bool hasNothingFor(ConnectionId connection) { return inbox[connection].empty(); }
    QString placeCall(ConnectionId caller, const std::string& target) {
        send(caller, {{"type", "call-request"}, {"targetDeskId", QString::fromStdString(target)}});
        auto& messages = inbox[caller];
        if (messages.empty()) {
            return {};
        }
        const QJsonObject calling =
            QJsonDocument::fromJson(QByteArray::fromStdString(messages.back())).object();
        messages.pop_back();
        return calling.value("sessionId").toString();
    }

    SignalRouter router;
    SignalRouter::TimePoint now = SignalRouter::TimePoint{} + 1h;
    std::map<ConnectionId, std::vector<std::string>> inbox;
    std::map<ConnectionId, std::pair<std::uint16_t, std::string>> closed;

private:
    void run(const SignalRouter::Actions& actions) {
        for (const RouterAction& action : actions) {
            if (action.kind == RouterAction::Kind::Send) {
                inbox[action.connection].push_back(*action.text);
            } else if (action.kind == RouterAction::Kind::Close) {
                closed[action.connection] = {action.closeCode, *action.text};
            }
        }
    }

    ConnectionId m_nextConnection = 1;
    int m_sessions = 0;
};

QJsonObject withSession(const QString& type, const QString& sessionId) {
    return {{"type", type}, {"sessionId", sessionId}};
}

}  // namespace

class SignalRouterTest : public QObject {
    Q_OBJECT

private slots:
    void registrationAnswersWithTheCountAndRefusesADuplicate() {
        Harness harness;
        const ConnectionId first = harness.connect("824631908");
        QCOMPARE(harness.inbox[first].front(),
                 R"({"type":"registered","deskId":"824631908","totalOnline":1})");
        const ConnectionId duplicate = harness.connect("824631908");
        QVERIFY(harness.hasNothingFor(duplicate));
        QCOMPARE(harness.closed[duplicate].first, std::uint16_t{1008});
        QCOMPARE(harness.closed[duplicate].second, "Desk ID 824631908 is already online");
        QCOMPARE(harness.router.onlineCount(), std::size_t{1});

        // The refused connection going away must not unregister the desk that holds the ID.
        harness.leave(duplicate);
        QCOMPARE(harness.router.onlineCount(), std::size_t{1});
        harness.leave(first);
        const ConnectionId later = harness.connect("824631908");
        QCOMPARE(harness.take(later).value("totalOnline").toInt(), 1);
    }

    void callSetUpNamesTheRegisteredDesks() {
        Harness harness;
        const ConnectionId caller = harness.connect("111", "Caller PC");
        const ConnectionId callee = harness.connect("222", "Callee PC");
        harness.take(caller);
        harness.take(callee);
        harness.send(caller, {{"type", "call-request"},
                              {"targetDeskId", "222"},
                              {"callerDeskId", "666"},
                              {"callerName", "Forged"},
                              {"protocol", "SFTP File Transfer"}});
        QCOMPARE(
            harness.inbox[caller].front(),
            R"({"type":"calling","sessionId":"session-1","targetDeskId":"222","targetName":"Callee PC"})");
        QCOMPARE(
            harness.inbox[callee].front(),
            R"({"type":"incoming-call","sessionId":"session-1","callerDeskId":"111","callerName":"Caller PC",)"
            R"("protocol":"SFTP File Transfer"})");
    }

    void protocolIsCleanedOrDefaulted_data() {
        QTest::addColumn<QJsonValue>("protocol");
        QTest::addColumn<QString>("expected");
        QTest::newRow("missing") << QJsonValue() << "Remote Desktop";
        QTest::newRow("not a string") << QJsonValue(3) << "Remote Desktop";
        QTest::newRow("control characters") << QJsonValue("SSH\nTerminal\u0007") << "SSHTerminal";
        QTest::newRow("too long") << QJsonValue(QString(100, 'p')) << QString(64, 'p');
    }
    void protocolIsCleanedOrDefaulted() {
        QFETCH(QJsonValue, protocol);
        QFETCH(QString, expected);
        Harness harness;
        const ConnectionId caller = harness.connect("111");
        const ConnectionId callee = harness.connect("222");
        harness.take(callee);
        QJsonObject request{{"type", "call-request"}, {"targetDeskId", "222"}};
        if (!protocol.isNull()) {
            request.insert("protocol", protocol);
        }
        harness.send(caller, request);
        QCOMPARE(harness.take(callee).value("protocol").toString(), expected);
    }

    // Who may say what about a session, in which state, and what the parties receive.
    void sessionMessages_data() {
        QTest::addColumn<bool>("live");
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("atCaller");
        QTest::addColumn<QString>("atCallee");
        QTest::addColumn<int>("sessionsAfter");
        QTest::newRow("callee accepts") << false << "callee"
                                        << "call-accepted"
                                        << "call-accepted"
                                        << "" << 1;
        QTest::newRow("callee rejects") << false << "callee"
                                        << "call-rejected"
                                        << "call-rejected"
                                        << "" << 0;
        QTest::newRow("caller accepts own call") << false << "caller"
                                                 << "call-accepted"
                                                 << ""
                                                 << "" << 1;
        QTest::newRow("stranger accepts") << false << "stranger"
                                          << "call-accepted"
                                          << ""
                                          << "" << 1;
        QTest::newRow("stranger rejects") << false << "stranger"
                                          << "call-rejected"
                                          << ""
                                          << "" << 1;
        QTest::newRow("accept after accept") << true << "callee"
                                             << "call-accepted"
                                             << ""
                                             << "" << 1;
        QTest::newRow("reject after accept") << true << "callee"
                                             << "call-rejected"
                                             << ""
                                             << "" << 1;
        QTest::newRow("caller cancels ringing") << false << "caller"
                                                << "hangup"
                                                << ""
                                                << "hangup" << 0;
        QTest::newRow("callee hangs up live") << true << "callee"
                                              << "hangup"
                                              << "hangup"
                                              << "" << 0;
        QTest::newRow("stranger hangs up") << true << "stranger"
                                           << "hangup"
                                           << ""
                                           << "" << 1;
        QTest::newRow("offer while ringing") << false << "caller"
                                             << "offer"
                                             << ""
                                             << "" << 1;
        QTest::newRow("offer when live") << true << "caller"
                                         << "offer"
                                         << ""
                                         << "offer" << 1;
        QTest::newRow("candidate from callee") << true << "callee"
                                               << "candidate"
                                               << "candidate"
                                               << "" << 1;
        QTest::newRow("input from stranger") << true << "stranger"
                                             << "input"
                                             << ""
                                             << "" << 1;
        QTest::newRow("unknown type from a party") << true << "caller"
                                                   << "status"
                                                   << ""
                                                   << "" << 1;
    }
    void sessionMessages() {
        QFETCH(bool, live);
        QFETCH(QString, sender);
        QFETCH(QString, type);
        QFETCH(QString, atCaller);
        QFETCH(QString, atCallee);
        QFETCH(int, sessionsAfter);
        Harness harness;
        std::map<QString, ConnectionId> desks{{"caller", harness.connect("111")},
                                              {"callee", harness.connect("222")},
                                              {"stranger", harness.connect("333")}};
        for (const auto& [role, connection] : desks) {
            harness.take(connection);
        }
        const QString sessionId = harness.placeCall(desks["caller"], "222");
        harness.take(desks["callee"]);
        if (live) {
            harness.send(desks["callee"], withSession("call-accepted", sessionId));
            harness.take(desks["caller"]);
        }
        const auto droppedBefore = harness.router.droppedMessages();
        harness.send(desks[sender], withSession(type, sessionId));

        const QJsonObject callerGot = harness.take(desks["caller"]);
        const QJsonObject calleeGot = harness.take(desks["callee"]);
        QCOMPARE(callerGot.value("type").toString(), atCaller);
        QCOMPARE(calleeGot.value("type").toString(), atCallee);
        for (const QJsonObject& got : {callerGot, calleeGot}) {
            if (!got.isEmpty()) {
                QCOMPARE(got.value("sessionId").toString(), sessionId);
            }
        }
        QVERIFY(harness.hasNothingFor(desks["stranger"]));
        QCOMPARE(harness.router.sessionCount(), std::size_t(sessionsAfter));
        QCOMPARE(harness.router.droppedMessages() - droppedBefore,
                 std::uint64_t(atCaller.isEmpty() && atCallee.isEmpty() ? 1 : 0));
    }

    void rejectionCarriesItsReason_data() {
        QTest::addColumn<QJsonValue>("reason");
        QTest::addColumn<QString>("expected");
        QTest::newRow("given") << QJsonValue("Busy right now") << "Busy right now";
        QTest::newRow("missing") << QJsonValue() << "Declined by remote user";
        QTest::newRow("empty") << QJsonValue("") << "Declined by remote user";
    }
    void rejectionCarriesItsReason() {
        QFETCH(QJsonValue, reason);
        QFETCH(QString, expected);
        Harness harness;
        const ConnectionId caller = harness.connect("111");
        const ConnectionId callee = harness.connect("222");
        harness.take(caller);
        const QString sessionId = harness.placeCall(caller, "222");
        QJsonObject rejection = withSession("call-rejected", sessionId);
        if (!reason.isNull()) {
            rejection.insert("reason", reason);
        }
        harness.send(callee, rejection);
        QCOMPARE(harness.take(caller).value("reason").toString(), expected);
    }

    void relayKeepsTheFrameByteForByte() {
        Harness harness;
        const ConnectionId caller = harness.connect("111");
        const ConnectionId callee = harness.connect("222");
        harness.take(caller);
        const QString sessionId = harness.placeCall(caller, "222");
        harness.send(callee, withSession("call-accepted", sessionId));
        harness.inbox.clear();
        const std::string frame =
            "{ \"sessionId\" : \"" + sessionId.toStdString() + "\", \"type\":\"offer\",\"n\":1.50}";
        harness.sendText(caller, frame);
        QCOMPARE(harness.inbox[callee], std::vector<std::string>{frame});
    }

    void unansweredCallsExpireAtTheRingTimeout() {
        Harness harness(RouterOptions{5s, 20, 16});
        const ConnectionId caller = harness.connect("111");
        const ConnectionId callee = harness.connect("222");
        const ConnectionId other = harness.connect("333");
        harness.take(caller);
        harness.take(callee);
        harness.take(other);
        const QString ringing = harness.placeCall(caller, "222");
        harness.take(callee);
        QCOMPARE(harness.router.nextRingDeadline(), harness.now + 5s);
        harness.advance(1s);
        const QString answered = harness.placeCall(other, "222");
        harness.take(callee);
        harness.send(callee, withSession("call-accepted", answered));
        harness.take(other);

        harness.advance(3999ms);
        QVERIFY(harness.hasNothingFor(caller));
        harness.advance(1ms);
        QCOMPARE(harness.take(caller).value("message").toString(), "No answer from desk 222.");
        QCOMPARE(harness.take(callee), withSession("hangup", ringing));
        harness.advance(10s);
        QVERIFY(harness.hasNothingFor(other));
        QVERIFY(harness.hasNothingFor(callee));
        QCOMPARE(harness.router.sessionCount(), std::size_t{1});
        QVERIFY(!harness.router.nextRingDeadline());
    }

    void aDeskThatLeavesEndsEachOfItsSessions() {
        Harness harness;
        const ConnectionId leaving = harness.connect("111");
        const ConnectionId live = harness.connect("222");
        const ConnectionId ringing = harness.connect("333");
        const ConnectionId bystander = harness.connect("444");
        const QString liveSession = harness.placeCall(leaving, "222");
        harness.send(live, withSession("call-accepted", liveSession));
        const QString ringingSession = harness.placeCall(ringing, "111");
        const QString otherSession = harness.placeCall(bystander, "222");
        harness.inbox.clear();

        harness.leave(leaving);
        QCOMPARE(harness.take(live), withSession("peer-left", liveSession));
        QCOMPARE(harness.take(ringing), withSession("peer-left", ringingSession));
        QVERIFY(harness.hasNothingFor(live));
        QVERIFY(harness.hasNothingFor(bystander));
        QCOMPARE(harness.router.sessionCount(), std::size_t{1});
        QCOMPARE(harness.router.onlineCount(), std::size_t{3});
        harness.send(live, withSession("call-accepted", otherSession));
        QCOMPARE(harness.take(bystander).value("type").toString(), "call-accepted");
    }

    void callRequestsAreLimitedPerDeskPerMinute() {
        Harness harness(RouterOptions{60s, 3, 16});
        const ConnectionId caller = harness.connect("111");
        const ConnectionId other = harness.connect("222");
        harness.take(caller);
        harness.take(other);
        const QJsonObject request{{"type", "call-request"}, {"targetDeskId", "999"}};
        for (int index = 0; index < 3; ++index) {
            harness.send(caller, request);
            QCOMPARE(harness.take(caller).value("message").toString(), "Desk 999 is not online.");
            harness.now += 10s;
        }
        harness.send(caller, request);
        QCOMPARE(harness.take(caller).value("message").toString(),
                 "Too many call requests. Try again in a minute.");
        // Another desk has its own allowance.
        harness.send(other, request);
        QCOMPARE(harness.take(other).value("message").toString(), "Desk 999 is not online.");
        // A minute after the first request one more is allowed, and only one.
        harness.now += 30s;
        harness.send(caller, request);
        QCOMPARE(harness.take(caller).value("message").toString(), "Desk 999 is not online.");
        harness.send(caller, request);
        QCOMPARE(harness.take(caller).value("message").toString(),
                 "Too many call requests. Try again in a minute.");
    }

    void openSessionsPerDeskAreLimited() {
        Harness harness(RouterOptions{60s, 20, 2});
        const ConnectionId caller = harness.connect("111");
        harness.connect("222");
        const ConnectionId third = harness.connect("333");
        harness.take(caller);
        harness.take(third);
        QVERIFY(!harness.placeCall(caller, "222").isEmpty());
        QVERIFY(!harness.placeCall(caller, "222").isEmpty());
        harness.send(caller, {{"type", "call-request"}, {"targetDeskId", "333"}});
        QCOMPARE(harness.take(caller).value("message").toString(), "Too many open sessions.");
        harness.send(third, {{"type", "call-request"}, {"targetDeskId", "222"}});
        QCOMPARE(harness.take(third).value("message").toString(), "Desk 222 is busy.");
        QCOMPARE(harness.router.sessionCount(), std::size_t{2});
    }

    void framesFromAnUnregisteredConnectionAreDropped() {
        Harness harness;
        const ConnectionId callee = harness.connect("222");
        harness.take(callee);
        harness.send(99, {{"type", "call-request"}, {"targetDeskId", "222"}});
        QVERIFY(harness.hasNothingFor(callee));
        QCOMPARE(harness.router.droppedMessages(), std::uint64_t{1});
    }

    void sessionIdsAre128RandomBits() {
        const QRegularExpression hex128(QStringLiteral("^[0-9a-f]{32}$"));
        QSet<QString> seen;
        for (int index = 0; index < 1000; ++index) {
            const QString id = QString::fromStdString(kelvor::signal::generateSessionId());
            QVERIFY2(hex128.match(id).hasMatch(), qPrintable(id));
            seen.insert(id);
        }
        QCOMPARE(seen.size(), 1000);
    }
};

QTEST_GUILESS_MAIN(SignalRouterTest)
#include "signal_router_test.moc"
