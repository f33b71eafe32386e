#include "node_bus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>

#include "protocol/base64.h"
#include "protocol/call_errors.h"
#include "protocol/desk_proof.h"
#include "redis_server_process.h"
#include "signal_router.h"

using kelvor::protocol::DeskKey;
using kelvor::signal::ConnectionId;
using kelvor::signal::DeskOwnership;
using kelvor::signal::NodeBus;
using kelvor::signal::RouterAction;
using kelvor::signal::RouterOptions;
using kelvor::signal::SignalRouter;
using kelvor::signal::test::RedisServerProcess;
using kelvor::signal::test::runUntil;
using namespace std::chrono_literals;
using Json = nlohmann::json;

namespace {

const kelvor::protocol::DialledServer kDialled{"127.0.0.1", 4001};

// A router and its bus on the test's loop, as a node's server would run them.
class Node {
public:
    // No settling after Redis comes back unless asked: a deaf node is gone at once.
    Node(boost::asio::io_context& io, const RedisServerProcess& redis, const std::string& name,
         std::map<ConnectionId, std::deque<Json>>& inbox, RouterOptions base = {},
         std::chrono::milliseconds settleTime = 0ms)
        : m_inbox(inbox)
        , m_router(options(name, base), m_ownership)
        , m_bus(io, std::get<kelvor::signal::RedisAddress>(kelvor::signal::parseRedisAddress(redis.url())),
                name,
                {.message = [this](const std::string& payload) { apply(m_router.fromNode(payload, now())); },
                 .located = [this](std::uint64_t ticket,
                                   const auto& where) { apply(m_router.located(ticket, where, now())); },
                 .counted =
                     [this](std::uint64_t ticket, const auto& reply) {
                         apply(m_router.callRequestCounted(ticket, reply, now()));
                     },
                 .nodeDown = [this](const std::string& node) { apply(m_router.nodeDown(node, now())); },
                 .reachable = [this](bool reachable) { apply(m_router.setClusterReachable(reachable)); },
                 .recheck =
                     [this](const std::string& node) {
                         apply(m_router.recheckNode(node));
                     }},
                settleTime) {
        m_bus.start();
    }

    // Registers the desk here on the connection; the test sets its lease.
    void connect(ConnectionId connection, const std::string& deskId) {
        apply(m_router.challengeDesk(connection, {deskId, "PC " + deskId, "linux", {}}, "127.0.0.1",
                                     {kDialled.host, kDialled.port}, now()));
        const std::string nonce =
            *kelvor::protocol::fromBase64(m_inbox[connection].front().value("nonce", ""));
        m_inbox[connection].clear();
        const DeskKey key = *DeskKey::generate();
        send(connection, {{"type", "proof"},
                          {"version", 2},
                          {"host", kDialled.host},
                          {"port", kDialled.port},
                          {"publicKey", kelvor::protocol::toBase64(key.publicKey())},
                          {"signature", kelvor::protocol::toBase64(key.sign(kelvor::protocol::proofMessage(
                                            kDialled, kelvor::protocol::DeskId(deskId), nonce)))}});
        m_inbox[connection].clear();
    }
    void send(ConnectionId connection, const Json& message) {
        apply(m_router.receive(connection, message.dump(), now()));
    }
    bool reachable() const { return m_bus.reachable(); }
    // How many log lines hold the text.
    int logged(const std::string& text) const {
        return static_cast<int>(std::count_if(m_log.begin(), m_log.end(), [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        }));
    }
    void checkNodes() { m_bus.checkNodes(m_router.nodesInCalls()); }
    const SignalRouter& router() const { return m_router; }

private:
    static RouterOptions options(const std::string& name, RouterOptions options) {
        options.nodeId = name;
        // The tests register several desks from one address.
        options.newIdsPerAddressPerHour = 0;
        return options;
    }
    static SignalRouter::TimePoint now() { return SignalRouter::Clock::now(); }
    void apply(const SignalRouter::Actions& actions) {
        for (const RouterAction& action : actions) {
            if (action.kind == RouterAction::Kind::Send) {
                m_inbox[action.connection].push_back(Json::parse(*action.text));
            } else if (action.kind == RouterAction::Kind::Log) {
                m_log.push_back(*action.text);
            }
            m_bus.carry(action);
        }
    }

    std::map<ConnectionId, std::deque<Json>>& m_inbox;
    std::vector<std::string> m_log;
    kelvor::signal::MemoryBindings m_bindings;
    DeskOwnership m_ownership{m_bindings};
    SignalRouter m_router;
    NodeBus m_bus;
};

class NodeBusTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(redis.start()); }

    // The next message for the connection, once it arrives.
    Json next(ConnectionId connection) {
        if (!runUntil(io, [&] { return !inbox[connection].empty(); })) {
            return Json::object();
        }
        Json message = inbox[connection].front();
        inbox[connection].pop_front();
        return message;
    }

    RedisServerProcess redis;
    boost::asio::io_context io;
    std::map<ConnectionId, std::deque<Json>> inbox;
};

Json withSession(const std::string& type, const std::string& sessionId) {
    return {{"type", type}, {"sessionId", sessionId}};
}

TEST_F(NodeBusTest, TwoNodesCarryACallThroughRedisAndEndItWhenOneIsGone) {
    Node one(io, redis, "node-1", inbox);
    auto two = std::make_unique<Node>(io, redis, "node-2", inbox);
    ASSERT_TRUE(runUntil(io, [&] { return one.reachable() && two->reachable(); }));
    ASSERT_TRUE(runUntil(io, [&] { return redis.run({"PUBSUB", "NUMSUB", "node:node-2"}) == "1"; }));
    one.connect(1, "111");
    two->connect(2, "222");
    redis.run({"SET", "desk:222", "node-2"});

    one.send(1, {{"type", "call-request"}, {"targetDeskId", "222"}});
    const Json calling = next(1);
    const std::string sessionId = calling.value("sessionId", "");
    EXPECT_EQ(calling.value("targetName", ""), "PC 222");
    EXPECT_EQ(next(2).value("type", ""), "incoming-call");
    two->send(2, withSession("call-accepted", sessionId));
    // The callee's key, which node-2 checked, crosses Redis to the caller.
    EXPECT_EQ(next(1).value("peerPublicKey", "").size(), std::size_t{44});
    // Escaped twice over, the node message is well over Redis replies' usual 64 KiB.
    const Json offer{{"type", "offer"}, {"sessionId", sessionId}, {"sdp", std::string(30000, '"')}};
    one.send(1, offer);
    EXPECT_EQ(next(2), offer);

    // node-3 stops listening while its call only rings: the sweep finds its channel deaf.
    auto three = std::make_unique<Node>(io, redis, "node-3", inbox);
    three->connect(3, "333");
    redis.run({"SET", "desk:333", "node-3"});
    ASSERT_TRUE(runUntil(io, [&] { return redis.run({"PUBSUB", "NUMSUB", "node:node-3"}) == "1"; }));
    one.send(1, {{"type", "call-request"}, {"targetDeskId", "333"}});
    const std::string quiet = next(1).value("sessionId", "");
    EXPECT_EQ(next(3).value("type", ""), "incoming-call");
    EXPECT_EQ(one.router().nodesInCalls(), (std::vector<std::string>{"node-2", "node-3"}));
    three.reset();
    ASSERT_TRUE(runUntil(io, [&] { return redis.run({"PUBSUB", "NUMSUB", "node:node-3"}) == "0"; }));
    one.checkNodes();
    EXPECT_EQ(next(1), withSession("peer-left", quiet));
    EXPECT_EQ(one.router().nodesInCalls(), std::vector<std::string>{"node-2"});

    // node-2 goes too: the next message to it is heard by nobody.
    two.reset();
    ASSERT_TRUE(runUntil(io, [&] { return redis.run({"PUBSUB", "NUMSUB", "node:node-2"}) == "0"; }));
    one.send(1, offer);
    EXPECT_EQ(next(1), withSession("peer-left", sessionId));
    EXPECT_EQ(one.router().sessionCount(), std::size_t{0});
    EXPECT_EQ(one.router().malformedNodeMessages(), std::uint64_t{0});

    // Redis gone: the call is refused at once, with the reason; back, and the lease lookup answers.
    redis.stop();
    ASSERT_TRUE(runUntil(io, [&] { return !one.reachable(); }));
    one.send(1, {{"type", "call-request"}, {"targetDeskId", "222"}});
    EXPECT_EQ(next(1).value("message", ""),
              "Desks on other servers cannot be reached right now. Try again in a moment.");
    ASSERT_TRUE(redis.start());
    ASSERT_TRUE(runUntil(
        io, [&] { return one.reachable(); }, 10s));
    one.send(1, {{"type", "call-request"}, {"targetDeskId", "222"}});
    EXPECT_EQ(next(1).value("message", ""), "Desk 222 is not online.");
}

// A node may come back to a restarted Redis later than this one: deaf meanwhile, its calls go on;
// still deaf once it has had the time, they end with "peer-left".
TEST_F(NodeBusTest, AfterRedisReturnsANodeIsGivenTheSettleTimeToListenAgain) {
    EXPECT_EQ(NodeBus::kSettleTime, 7s);
    constexpr auto settle = 1500ms;
    // The second node on a loop of its own, which the test can hold back.
    boost::asio::io_context later;
    const auto runBoth = [&](const std::function<bool()>& done, std::chrono::milliseconds limit) {
        return runUntil(
            io,
            [&] {
                later.restart();
                later.run_for(5ms);
                return done();
            },
            limit);
    };
    Node one(io, redis, "node-1", inbox, {}, settle);
    auto two = std::make_unique<Node>(later, redis, "node-2", inbox, RouterOptions{}, settle);
    ASSERT_TRUE(runBoth([&] { return one.reachable() && two->reachable(); }, 5s));
    one.connect(1, "111");
    two->connect(2, "222");
    redis.run({"SET", "desk:222", "node-2"});
    one.send(1, {{"type", "call-request"}, {"targetDeskId", "222"}});
    ASSERT_TRUE(runBoth([&] { return inbox[2].size() == 1; }, 5s));
    const std::string sessionId = inbox[2].front().value("sessionId", "");
    inbox[2].clear();
    two->send(2, withSession("call-accepted", sessionId));
    ASSERT_TRUE(runBoth([&] { return inbox[1].size() == 2; }, 5s));
    inbox[1].clear();

    const auto restartRedis = [&](Node* second) {
        redis.stop();
        ASSERT_TRUE(
            runBoth([&] { return !one.reachable() && (second == nullptr || !second->reachable()); }, 5s));
        ASSERT_TRUE(redis.start());
        ASSERT_TRUE(runUntil(
            io, [&] { return one.reachable(); }, 10s));
        ASSERT_EQ(redis.run({"PUBSUB", "NUMSUB", "node:node-2"}), "0");
    };

    // Back before the time is up: the call carries on, through the second check too.
    restartRedis(two.get());
    kelvor::signal::test::runFor(io, settle / 3);
    EXPECT_TRUE(inbox[1].empty());
    ASSERT_TRUE(runBoth([&] { return two->reachable(); }, 5s));
    runBoth([] { return false; }, settle);
    EXPECT_TRUE(inbox[1].empty());
    const Json offer{{"type", "offer"}, {"sessionId", sessionId}, {"sdp", "v=0"}};
    one.send(1, offer);
    ASSERT_TRUE(runBoth([&] { return !inbox[2].empty(); }, 5s));
    EXPECT_EQ(inbox[2].front(), offer);

    // Not back in time: the call ends then, and not before.
    two.reset();
    restartRedis(nullptr);
    kelvor::signal::test::runFor(io, settle * 2 / 3);
    EXPECT_TRUE(inbox[1].empty());
    EXPECT_EQ(next(1), withSession("peer-left", sessionId));
}

// Desks of one address on two nodes: their call requests count against one allowance, in Redis,
// which lets exactly the shipped 60 a minute through whichever node they come to.
TEST_F(NodeBusTest, OneAddressesCallRequestsShareOneAllowanceOverTheNodes) {
    EXPECT_EQ(RouterOptions{}.callRequestsPerAddressPerMinute, std::size_t{60});
    Node one(io, redis, "node-1", inbox);
    Node two(io, redis, "node-2", inbox);
    ASSERT_TRUE(runUntil(io, [&] { return one.reachable() && two.reachable(); }));
    // Four desks, as one desk may ask only 20 times a minute.
    const std::vector<std::pair<Node*, ConnectionId>> desks = {{&one, 1}, {&two, 2}, {&one, 3}, {&two, 4}};
    for (const auto& [node, connection] : desks) {
        node->connect(connection, "10000000" + std::to_string(connection));
    }
    const std::string fromAddress(kelvor::protocol::kTooManyCallRequestsFromAddress);
    std::size_t through = 0;
    for (int request = 0; request < 64; ++request) {
        const auto& [node, connection] = desks[static_cast<std::size_t>(request) % desks.size()];
        node->send(connection, {{"type", "call-request"}, {"targetDeskId", "999999999"}});
        const std::string message = next(connection).value("message", "");
        if (request < 60) {
            EXPECT_EQ(message, "Desk 999999999 is not online.") << request;
        } else {
            EXPECT_EQ(message, fromAddress) << request;
        }
        through += message != fromAddress ? 1 : 0;
    }
    EXPECT_EQ(through, std::size_t{60});
    EXPECT_EQ(redis.run({"ZCARD", "calls:127.0.0.1"}), "60");
    const long long ttl = std::stoll(redis.run({"PTTL", "calls:127.0.0.1"}));
    EXPECT_GT(ttl, 0);
    EXPECT_LE(ttl, 60000);
    EXPECT_EQ(one.router().heldCallRequests() + two.router().heldCallRequests(), std::size_t{0});
}

// The window slides by the time each node passes: a request leaves it a minute after it came.
TEST_F(NodeBusTest, TheSharedCountSlidesOverTheLastMinute) {
    using kelvor::signal::SharedCallCounts;
    const auto count = [&](std::int64_t nowMs, const std::string& member) {
        return redis.run(SharedCallCounts::countCommand("192.0.2.7", nowMs, 2, member));
    };
    const std::int64_t start = 1'800'000'000'000;
    EXPECT_EQ(count(start, "a"), "1");
    EXPECT_EQ(count(start + 10, "b"), "1");
    EXPECT_EQ(count(start + 59'999, "c"), "0");
    // The first is a minute old: its place is free, the second's not yet.
    EXPECT_EQ(count(start + 60'000, "d"), "1");
    EXPECT_EQ(count(start + 60'009, "e"), "0");
    EXPECT_EQ(count(start + 60'010, "f"), "1");
    EXPECT_EQ(redis.run({"ZCARD", "calls:192.0.2.7"}), "2");
    // Another source has an allowance of its own.
    EXPECT_EQ(redis.run(SharedCallCounts::countCommand("2001:db8::/64", start + 60'010, 2, "g")), "1");
}

// Redis gone: each node counts its own requests, having kept them meanwhile, and says so in its
// log once a minute.
TEST_F(NodeBusTest, WithoutRedisANodeFallsBackOnItsOwnCount) {
    RouterOptions options;
    options.callRequestsPerAddressPerMinute = 3;
    Node one(io, redis, "node-1", inbox, options);
    ASSERT_TRUE(runUntil(io, [&] { return one.reachable(); }));
    one.connect(1, "100000001");
    const auto ask = [&] {
        one.send(1, {{"type", "call-request"}, {"targetDeskId", "999999999"}});
        return next(1).value("message", "");
    };
    EXPECT_EQ(ask(), "Desk 999999999 is not online.");
    EXPECT_EQ(ask(), "Desk 999999999 is not online.");
    redis.stop();
    ASSERT_TRUE(runUntil(io, [&] { return !one.reachable(); }));
    EXPECT_EQ(ask(), "Desks on other servers cannot be reached right now. Try again in a moment.");
    EXPECT_EQ(ask(), kelvor::protocol::kTooManyCallRequestsFromAddress);
    EXPECT_EQ(one.logged("call requests counted on this node alone"), 1);
}

}  // namespace
