#include "node_bus.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <deque>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>

#include "protocol/base64.h"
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
    Node(boost::asio::io_context& io, const RedisServerProcess& redis, const std::string& name,
         std::map<ConnectionId, std::deque<Json>>& inbox)
        : m_inbox(inbox)
        , m_router(options(name), m_ownership)
        , m_bus(io, std::get<kelvor::signal::RedisAddress>(kelvor::signal::parseRedisAddress(redis.url())),
                name,
                {.message = [this](const std::string& payload) { apply(m_router.fromNode(payload, now())); },
                 .located = [this](std::uint64_t ticket,
                                   const auto& where) { apply(m_router.located(ticket, where, now())); },
                 .nodeDown = [this](const std::string& node) { apply(m_router.nodeDown(node, now())); },
                 .reachable =
                     [this](bool reachable) {
                         apply(m_router.setClusterReachable(reachable));
                     }}) {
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
    void checkNodes() { m_bus.checkNodes(m_router.nodesInCalls()); }
    const SignalRouter& router() const { return m_router; }

private:
    static RouterOptions options(const std::string& name) {
        RouterOptions options;
        options.nodeId = name;
        return options;
    }
    static SignalRouter::TimePoint now() { return SignalRouter::Clock::now(); }
    void apply(const SignalRouter::Actions& actions) {
        for (const RouterAction& action : actions) {
            if (action.kind == RouterAction::Kind::Send) {
                m_inbox[action.connection].push_back(Json::parse(*action.text));
            }
            m_bus.carry(action);
        }
    }

    std::map<ConnectionId, std::deque<Json>>& m_inbox;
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

}  // namespace
