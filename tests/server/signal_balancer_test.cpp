#include <QElapsedTimer>
#include <QTest>
#include <QUrlQuery>
#include <array>
#include <memory>

#include "balancer_process.h"
#include "redis_server_process.h"
#include "signal_node_process.h"
#include "test_desk.h"

using kelvor::test::BalancerProcess;
using kelvor::test::callRequest;
using kelvor::test::deskUrlAt;
using kelvor::test::sessionMessage;
using kelvor::test::SignalNode;
using kelvor::test::TestDesk;

namespace {

const QString kSessionId = QStringLiteral("sessionId");
const QString kFirstNode = QStringLiteral("node-1");
const QString kSecondNode = QStringLiteral("node-2");
// A desk waits this long after losing its server before it dials again.
constexpr int kDeskReconnectDelayMs = 4000;

// Sets up a call from caller to callee and accepts it; its session id, empty if it did not go live.
QString liveCall(TestDesk& caller, TestDesk& callee, const QString& calleeId) {
    caller.sendJson(callRequest(calleeId));
    const QString sessionId = callee.take(QStringLiteral("incoming-call")).value(kSessionId).toString();
    if (sessionId.isEmpty()) {
        return {};
    }
    callee.sendJson(sessionMessage(QStringLiteral("call-accepted"), sessionId));
    return caller.take(QStringLiteral("call-accepted")).value(kSessionId).toString() == sessionId ? sessionId
                                                                                                  : QString();
}

}  // namespace

// Redis, two kelvor-signal nodes and haproxy in front of them, all real processes on loopback:
// desks dial the balancer only, as they would in production.
class SignalBalancerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(m_redis.start());
        const QString url = QString::fromStdString(m_redis.url());
        // Desks name the balancer in their proofs, not the node they end up on; the balancer passes
        // on each desk's own address.
        const QStringList dialled{QStringLiteral("--server-name"),
                                  QStringLiteral("127.0.0.1:%1").arg(m_balancer.port()),
                                  QStringLiteral("--trusted-proxy"), QStringLiteral("127.0.0.1")};
        QVERIFY2(m_first.start(url, kFirstNode, dialled), m_first.log.constData());
        QVERIFY2(m_second.start(url, kSecondNode, dialled), m_second.log.constData());
        QVERIFY2(m_balancer.start({m_first.port, m_second.port}), m_balancer.log().constData());
    }

    void aRedisRestartLosesNoDeskDoublesNoLeaseAndCallsCrossNodesAfter() {
        // The balancer takes turns: of two desks dialled one after the other, one lands on each node.
        std::array<std::unique_ptr<TestDesk>, 4> desks;
        std::array<QString, 4> ids;
        std::array<QString, 4> nodes;
        for (std::size_t index = 0; index < desks.size(); ++index) {
            ids[index] = QStringLiteral("20000001%1").arg(index);
            desks[index] = std::make_unique<TestDesk>(desk(ids[index]));
            QVERIFY(desks[index]->waitRegistered());
            nodes[index] = leaseOf(ids[index]);
        }
        QCOMPARE_NE(nodes[0], nodes[1]);
        QCOMPARE(nodes[2], nodes[0]);
        QCOMPARE(nodes[3], nodes[1]);
        TestDesk& caller = *desks[0];
        TestDesk& callee = *desks[1];
        const QString live = liveCall(caller, callee, ids[1]);
        QVERIFY(!live.isEmpty());

        m_first.log.clear();
        m_second.log.clear();
        m_redis.stop();
        QVERIFY(m_first.logged(" unreachable"));
        QVERIFY(m_second.logged(" unreachable"));
        QVERIFY(m_redis.start());
        QVERIFY(m_first.logged(" reachable"));
        QVERIFY(m_second.logged(" reachable"));

        // Every desk kept its connection and has its lease back, naming the node it is on, and only
        // one lease each: the restarted Redis kept nothing, so these are the nodes' own claims.
        QVERIFY(QTest::qWaitFor(
            [&] {
                for (std::size_t index = 0; index < desks.size(); ++index) {
                    if (leaseOf(ids[index]) != nodes[index]) {
                        return false;
                    }
                }
                return true;
            },
            5000));
        QCOMPARE(m_redis.run({"EVAL", "return #redis.call('KEYS', 'desk:' .. string.rep('?', 9))", "0"}),
                 std::string("4"));
        for (const auto& desk : desks) {
            QVERIFY(desk->isOpen());
        }
        QVERIFY(!m_first.log.contains("replaced by a newer connection"));
        QVERIFY(!m_second.log.contains("replaced by a newer connection"));

        // The call that was live carries on both ways and hangs up across the nodes.
        caller.sendText(QStringLiteral(R"({"type":"offer","sessionId":"%1","sdp":"v=0"})").arg(live));
        QCOMPARE(callee.take(QStringLiteral("offer")).value(QStringLiteral("sdp")).toString(),
                 QStringLiteral("v=0"));
        callee.sendText(QStringLiteral(R"({"type":"answer","sessionId":"%1","sdp":"v=1"})").arg(live));
        QCOMPARE(caller.take(QStringLiteral("answer")).value(QStringLiteral("sdp")).toString(),
                 QStringLiteral("v=1"));
        caller.sendJson(sessionMessage(QStringLiteral("hangup"), live));
        QCOMPARE(callee.take(QStringLiteral("hangup")).value(kSessionId).toString(), live);

        // Each desk is called from the other node and rings there, once.
        const std::array<std::pair<std::size_t, std::size_t>, 4> calls{{{3, 0}, {2, 1}, {1, 2}, {0, 3}}};
        for (const auto& [from, to] : calls) {
            desks[from]->sendJson(callRequest(ids[to]));
            const QString sessionId =
                desks[to]->take(QStringLiteral("incoming-call")).value(kSessionId).toString();
            QVERIFY2(!sessionId.isEmpty(), qPrintable(ids[to]));
            desks[to]->sendJson(sessionMessage(QStringLiteral("call-rejected"), sessionId));
            QCOMPARE(desks[from]->take(QStringLiteral("call-rejected")).value(kSessionId).toString(),
                     sessionId);
        }
        for (const auto& desk : desks) {
            QVERIFY2(desk->take(QStringLiteral("incoming-call"), 0).isEmpty(),
                     qPrintable(desk->pending().join(' ')));
        }

        // New desks register again on both nodes.
        TestDesk fresh(desk(QStringLiteral("200000020")));
        TestDesk second(desk(QStringLiteral("200000021")));
        QVERIFY(fresh.waitRegistered());
        QVERIFY(second.waitRegistered());
        QCOMPARE_NE(leaseOf(QStringLiteral("200000020")), leaseOf(QStringLiteral("200000021")));
    }

    // Last: it kills the second node.
    void aKilledNodesDeskComesBackOnTheOtherAndItsLiveCallEndsWithPeerLeft() {
        auto first = std::make_unique<TestDesk>(desk(QStringLiteral("200000031")));
        auto second = std::make_unique<TestDesk>(desk(QStringLiteral("200000032")));
        QVERIFY(first->waitRegistered());
        QVERIFY(second->waitRegistered());
        // A on the first node, B on the second, whichever the balancer's turn gave first.
        if (leaseOf(QStringLiteral("200000031")) != kFirstNode) {
            std::swap(first, second);
        }
        TestDesk& caller = *first;
        TestDesk& callee = *second;
        const QString calleeId =
            QUrlQuery(callee.socket().requestUrl()).queryItemValue(QStringLiteral("deskId"));
        QCOMPARE(leaseOf(calleeId), kSecondNode);
        const QString live = liveCall(caller, callee, calleeId);
        QVERIFY(!live.isEmpty());

        QElapsedTimer sinceKill;
        m_second.program.kill();
        sinceKill.start();
        QVERIFY(callee.waitClosed());
        QTest::qWait(kDeskReconnectDelayMs);
        TestDesk back(desk(calleeId), std::nullopt, callee.key());
        QVERIFY2(back.waitRegistered(), m_first.log.constData());
        QCOMPARE(leaseOf(calleeId), kFirstNode);
        QCOMPARE_LT(sinceKill.elapsed(), 10000);
        QVERIFY2(m_balancer.log().contains("node-2 is DOWN"), m_balancer.log().constData());

        QCOMPARE(caller.take(QStringLiteral("peer-left")).value(kSessionId).toString(), live);
        QVERIFY(caller.isOpen());
        // And it is called on the node it is on now.
        caller.sendJson(callRequest(calleeId));
        QVERIFY(!back.take(QStringLiteral("incoming-call")).isEmpty());
    }

private:
    QUrl desk(const QString& deskId) const { return deskUrlAt(m_balancer.port(), deskId); }
    QString leaseOf(const QString& deskId) const {
        return QString::fromStdString(m_redis.run({"GET", "desk:" + deskId.toStdString()}));
    }

    kelvor::signal::test::RedisServerProcess m_redis;
    SignalNode m_first;
    SignalNode m_second;
    BalancerProcess m_balancer;
};

QTEST_GUILESS_MAIN(SignalBalancerTest)
#include "signal_balancer_test.moc"
