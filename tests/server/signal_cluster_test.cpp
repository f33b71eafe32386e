/*
 * Runs two signalling nodes on one Redis and checks what has to cross between them: call messages,
 * a desk's move, the ownership of an ID and the recovery from a Redis outage. The three processes
 * are started once and shared, and Qt Test runs the slots in the order they are declared, so each
 * test takes desk IDs no other test uses. Desks connect straight to the node a test picks, and
 * Redis is read directly to see what the nodes wrote there: the "desk:" key names the node a desk
 * is on, the "binding:" hash the key that owns its ID.
 */
#include <QTest>
#include <memory>
#include <optional>

#include "redis_server_process.h"
#include "signal_node_process.h"
#include "test_desk.h"

using kelvor::test::callRequest;
using kelvor::test::sessionMessage;
using kelvor::test::SignalNode;
using kelvor::test::TestDesk;

namespace {

const QString kSessionId = QStringLiteral("sessionId");

}  // namespace

// Two nodes on one Redis, each with desks of its own: calls and a desk's move cross between them.
class SignalClusterTest : public QObject {
    Q_OBJECT

private slots:
    // Redis has to run first, as a node's start waits for the log line that says it reached Redis.
    // If a check fails here, Qt Test runs none of the tests below.
    void initTestCase() {
        QVERIFY(m_redis.start());
        const QString url = QString::fromStdString(m_redis.url());
        QVERIFY2(m_first.start(url, QStringLiteral("node-1")), m_first.log.constData());
        QVERIFY2(m_second.start(url, QStringLiteral("node-2")), m_second.log.constData());
    }

    // A node that reaches Redis holds the cluster's releases for ten minutes.
    void releasesAreHeldAfterANodeStarts() {
        // PTTL gives the milliseconds left, or a negative number if the key is missing or never
        // expires, so both of those fail the lower bound. That bound leaves 10 seconds between the
        // node's start and this test, which is why it comes first.
        const int heldFor = std::stoi(m_redis.run({"PTTL", "bindings:releases-held"}));
        QVERIFY2(heldFor > 590000 && heldFor <= 600000, std::to_string(heldFor).c_str());
    }

    void aCallToADeskOnTheOtherNodeRingsIsAcceptedRelaysHangsUpAndIsDeclined() {
        TestDesk caller(m_first.deskUrl(QStringLiteral("100000001")));
        TestDesk callee(m_second.deskUrl(QStringLiteral("100000002")));
        QVERIFY(caller.waitRegistered());
        QVERIFY(callee.waitRegistered());
        // Proves that the callee sits on the other node, so that the call below really crosses.
        QCOMPARE(m_redis.run({"GET", "desk:100000002"}), std::string("node-2"));

        caller.sendJson(callRequest(QStringLiteral("100000002")));
        const QJsonObject incoming = callee.take(QStringLiteral("incoming-call"));
        QCOMPARE(incoming.value(QStringLiteral("callerDeskId")).toString(), QStringLiteral("100000001"));
        const QString sessionId = incoming.value(kSessionId).toString();
        QVERIFY(!sessionId.isEmpty());
        // Both ends must be given the same session ID, as each later message of the call names it.
        QCOMPARE(caller.take(QStringLiteral("calling")).value(kSessionId).toString(), sessionId);
        callee.sendJson(sessionMessage(QStringLiteral("call-accepted"), sessionId));
        QCOMPARE(caller.take(QStringLiteral("call-accepted")).value(kSessionId).toString(), sessionId);
        caller.sendText(QStringLiteral(R"({"type":"offer","sessionId":"%1","sdp":"v=0"})").arg(sessionId));
        QCOMPARE(callee.take(QStringLiteral("offer")).value(QStringLiteral("sdp")).toString(),
                 QStringLiteral("v=0"));
        caller.sendJson(sessionMessage(QStringLiteral("hangup"), sessionId));
        QCOMPARE(callee.take(QStringLiteral("hangup")).value(kSessionId).toString(), sessionId);

        // The same pair calls again after the hangup; the new call's own session ID must come back
        // with the rejection.
        caller.sendJson(callRequest(QStringLiteral("100000002")));
        const QString declined = callee.take(QStringLiteral("incoming-call")).value(kSessionId).toString();
        QVERIFY(!declined.isEmpty());
        callee.sendJson(sessionMessage(QStringLiteral("call-rejected"), declined));
        QCOMPARE(caller.take(QStringLiteral("call-rejected")).value(kSessionId).toString(), declined);
    }

    void aDeskRegisteringOnTheOtherNodeClosesItsOldConnection() {
        auto old = std::make_unique<TestDesk>(m_second.deskUrl(QStringLiteral("100000003")));
        QVERIFY(old->waitRegistered());
        // The move is made with the old connection's key: another key would be refused the ID, as
        // the next test shows.
        TestDesk moved(m_first.deskUrl(QStringLiteral("100000003")), std::nullopt, old->key());
        QVERIFY(moved.waitRegistered());
        QVERIFY(old->waitClosed());
        QCOMPARE(int(old->socket().closeCode()), 1000);
        QCOMPARE(old->socket().closeReason(), QStringLiteral("replaced by a newer connection"));
        // The old socket may close before the lease names the new node, so the lease is polled
        // rather than read once.
        QVERIFY(QTest::qWaitFor([&] { return m_redis.run({"GET", "desk:100000003"}) == "node-1"; }, 5000));

        // It is called where it is now.
        TestDesk caller(m_second.deskUrl(QStringLiteral("100000004")));
        // The caller is on the node the desk has left, which must now pass the call on instead of
        // ringing its old connection.
        QVERIFY(caller.waitRegistered());
        caller.sendJson(callRequest(QStringLiteral("100000003")));
        QVERIFY(!moved.take(QStringLiteral("incoming-call")).isEmpty());
    }

    // The bindings are the cluster's: an ID owned on one node is refused to another key on the other,
    // and its owner comes back on either.
    void anIdOwnedOnOneNodeIsRefusedToAnotherKeyOnTheOther() {
        // Declared outside the block so that the key outlives the desk it is copied from.
        std::optional<kelvor::protocol::DeskKey> ownerKey;
        {
            TestDesk owner(m_first.deskUrl(QStringLiteral("100000007")));
            QVERIFY(owner.waitRegistered());
            ownerKey = owner.key();
            // No key is passed, so this desk comes with a different one while the owner is still
            // online.
            TestDesk stranger(m_second.deskUrl(QStringLiteral("100000007")));
            QVERIFY(stranger.waitClosed());
            QCOMPARE(int(stranger.socket().closeCode()), 1008);
            QCOMPARE(stranger.socket().closeReason(), QStringLiteral("desk id owned by another device"));
        }
        // The owner is gone by now, and the refusal must be the same: ownership rests on the
        // stored binding, not on an open connection.
        TestDesk offline(m_second.deskUrl(QStringLiteral("100000007")));
        QVERIFY(offline.waitClosed());
        QCOMPARE(offline.socket().closeReason(), QStringLiteral("desk id owned by another device"));
        TestDesk back(m_second.deskUrl(QStringLiteral("100000007")), std::nullopt, ownerKey);
        QVERIFY(back.waitRegistered());
    }

    // Last: it stops Redis.
    void whileRedisIsDownConnectedDesksStayAndNewOnesAreToldToTryLater() {
        TestDesk staying(m_first.deskUrl(QStringLiteral("100000005")));
        QVERIFY(staying.waitRegistered());
        auto leaving = std::make_unique<TestDesk>(m_first.deskUrl(QStringLiteral("100000008")));
        QVERIFY(leaving->waitRegistered());
        // Copied now, as the desk is destroyed before its binding is checked at the end.
        const std::string leavingKey = leaving->key().publicKey();
        m_redis.stop();
        // The refusal below depends on the node having noticed the outage, so the new desk dials
        // only after this line is logged.
        QVERIFY(m_second.logged(" unreachable"));
        TestDesk refused(m_second.deskUrl(QStringLiteral("100000006")));
        QVERIFY(refused.waitClosed());
        // A code from the range WebSocket leaves to applications, unlike the 1008 for an ID owned
        // by another key: this desk may come back.
        QCOMPARE(int(refused.socket().closeCode()), 4013);
        QCOMPARE(refused.socket().closeReason(), QStringLiteral("try again later"));
        QVERIFY(staying.isOpen());
        // Its stamp cannot be written now, and goes out again once Redis is back.
        leaving.reset();

        QVERIFY(m_redis.start());
        QVERIFY(QTest::qWaitFor(
            [&] {
                // A closed desk stays closed, so each round dials anew. All rounds use the key of
                // the refused desk; with a new key each time, one round could bind the ID and shut
                // out the next.
                TestDesk again(m_second.deskUrl(QStringLiteral("100000006")), std::nullopt, refused.key());
                return again.waitRegistered();
            },
            10000));
        QVERIFY(staying.isOpen());
        QVERIFY(QTest::qWaitFor([&] { return m_redis.run({"GET", "desk:100000005"}) == "node-1"; }, 5000));
        // This Redis keeps nothing across a restart: the node writes back the binding of its online desk.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return m_redis.run({"HGET", "binding:100000005", "key"}) == staying.key().publicKey();
            },
            5000));
        QVERIFY(QTest::qWaitFor(
            [&] {
                // This desk went offline during the outage and has no connection left to bring its
                // binding back, so a node must have kept it until Redis returned.
                return m_redis.run({"HGET", "binding:100000008", "key"}) == leavingKey;
            },
            5000));
    }

private:
    // Members are destroyed in reverse order, so both nodes are stopped before the Redis they use.
    kelvor::signal::test::RedisServerProcess m_redis;
    SignalNode m_first;
    SignalNode m_second;
};

QTEST_GUILESS_MAIN(SignalClusterTest)
#include "signal_cluster_test.moc"
