/*
 * Runs the call logic of two routers in one process, on one thread, with Redis played by a queue
 * and a few maps. Text from a desk goes into its node's router, and the fixture carries out the
 * actions that come back: sends land in an inbox, while publishes and lease lookups wait in the
 * queue until they are delivered to a router, whose own actions are carried out the same way. Both
 * routers are handed the same clock, which moves only when a test advances it, so timeouts are
 * checked to the millisecond without sleeping. Switches on the fixture lose, hold or fail the
 * traffic between nodes, and the tests then read the inboxes and session counts.
 */
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <utility>

#include "node_message.h"
#include "protocol/base64.h"
#include "protocol/call_errors.h"
#include "protocol/desk_proof.h"
#include "signal_router.h"

using kelvor::protocol::DeskKey;
using kelvor::protocol::DialledServer;
using kelvor::signal::ConnectionId;
using kelvor::signal::DeskOwnership;
using kelvor::signal::NodeCalls;
using kelvor::signal::RouterAction;
using kelvor::signal::RouterOptions;
using kelvor::signal::SignalRouter;

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using Where = NodeCalls::Whereabouts;

// Connecting a desk uses this one value for the challenge, for the host and port in the proof, and
// for the bytes that are signed. The three have to agree, so change it here and not at one of its
// uses.
const DialledServer kDialled{"127.0.0.1", 4001};

// Connection ids are the cluster's, so that a desk's inbox is found without naming its node.
struct Desk {
    // A key of the cluster's map of nodes, such as "node-1".
    std::string node;
    // Ids are handed out from 1, so 0 stands for no connection.
    ConnectionId connection = 0;
};

// Routers of several nodes over an in-process bus: what one publishes reaches the other's fromNode
// once the test delivers it, and every Locate is answered from the leases, as Redis would.
class Cluster {
public:
    explicit Cluster(RouterOptions options = {}) {
        // The tests register several desks from one address.
        options.newIdsPerAddressPerHour = 0;
        options.newIdsPerHour = 0;
        for (const std::string name : {"node-1", "node-2"}) {
            options.nodeId = name;
            // The wall clock reader captures the cluster itself and reads its current value at
            // each call, so a test can change it later. It also means that a Cluster has to stay
            // where it was built: moving it would leave the routers reading the old object.
            auto node = std::make_unique<Node>(options, name, [this] { return wallNow; });
            nodes.emplace(name, std::move(node));
        }
    }

    // An unknown node name throws here instead of quietly adding an empty node to the map.
    SignalRouter& router(const std::string& node) { return nodes.at(node)->router; }

    // Registered on the node under the ID, holding its lease.
    Desk connect(const std::string& node, const std::string& deskId, const std::string& name = "PC",
                 const std::string& address = "127.0.0.1") {
        // One counter serves both nodes, so no two desks share an id even when they sit on
        // different nodes. That is what lets a single inbox map serve the whole cluster.
        const ConnectionId connection = m_nextConnection++;
        run(node, router(node).challengeDesk(connection, {deskId, name, "windows", {}}, address,
                                             {kDialled.host, kDialled.port}, now));
        const std::string nonce =
            kelvor::protocol::fromBase64(take(connection).value("nonce", "")).value_or("");
        // Each connect makes a fresh key pair, so connecting the same Desk ID again replaces the
        // public key remembered for it.
        const DeskKey key = *DeskKey::generate();
        publicKeys[deskId] = kelvor::protocol::toBase64(key.publicKey());
        const std::string message =
            kelvor::protocol::proofMessage(kDialled, kelvor::protocol::DeskId(deskId), nonce);
        send({node, connection}, {{"type", "proof"},
                                  {"version", 2},
                                  {"host", kDialled.host},
                                  {"port", kDialled.port},
                                  {"publicKey", kelvor::protocol::toBase64(key.publicKey())},
                                  {"signature", kelvor::protocol::toBase64(key.sign(message))}});
        // The reply to the proof is thrown away, so that a test's first read of this inbox finds
        // what the test itself caused.
        take(connection);
        // The fixture grants the lease itself, because it ignores the routers' lease actions.
        // Without this entry a lookup from the other node would find the desk nowhere.
        leases[deskId] = node;
        return {node, connection};
    }
    void send(const Desk& desk, const Json& message) { sendText(desk, message.dump()); }
    // Passes the text through untouched. Going through a Json value and dump() would sort the keys
    // and normalise spaces and escapes, which would spoil a test that compares relayed frames byte
    // for byte.
    void sendText(const Desk& desk, const std::string& text) {
        run(desk.node, router(desk.node).receive(desk.connection, text, now));
        deliver();
    }
    // A node message as if published to the node, and what follows from it.
    void fromNode(const std::string& node, const std::string& payload) {
        run(node, router(node).fromNode(payload, now));
        deliver();
    }
    // The lease is left in place on purpose of the lookup: the other node is still sent to this
    // one, and has to learn from it that the desk has gone.
    void leave(const Desk& desk) {
        run(desk.node, router(desk.node).disconnect(desk.connection));
        deliver();
    }
    // The call request and what the caller got back: "calling" once the callee rings.
    Json call(const Desk& caller, const std::string& target) {
        // Takes the oldest message in the caller's inbox, so anything left unread from before
        // would be returned in place of the answer. An empty object means that nothing has come
        // yet, as when the bus or the counts are held.
        send(caller, {{"type", "call-request"}, {"targetDeskId", target}});
        return take(caller.connection);
    }
    // A call from the caller to the callee's Desk ID, accepted; nothing left in the inboxes.
    std::string liveCall(const Desk& caller, const Desk& callee, const std::string& calleeDeskId) {
        const std::string sessionId = call(caller, calleeDeskId).value("sessionId", "");
        send(callee, {{"type", "call-accepted"}, {"sessionId", sessionId}});
        // Empties the inboxes of all desks, not just of these two. Read anything that matters
        // about another call before setting this one up.
        inbox.clear();
        return sessionId;
    }
    // Time moves in one jump, and both routers expire at the new time before anything is
    // delivered. What one node publishes on expiry therefore reaches the other only after that one
    // has run its own timeouts. The wall clock stays where it is.
    void advance(std::chrono::milliseconds by) {
        now += by;
        for (auto& [name, node] : nodes) {
            run(name, node->router.expire(now));
        }
        deliver();
    }
    // Hands out everything published and looked up, and what that leads to, unless held.
    void deliver() {
        // Handling one delivery may queue more, so the loop goes on until the queue is empty.
        // While the bus is held the deliveries stay queued in order, and clearing the flag hands
        // out nothing by itself: deliver() has to be called again.
        while (!holdBus && !m_queue.empty()) {
            // Taken out of the queue before it is handled, since the pop destroys the front
            // element and handling it may push new ones.
            const Delivery delivery = std::move(m_queue.front());
            m_queue.pop_front();
            SignalRouter& target = router(delivery.node);
            // A ticket marks a lookup: the node is then the one that asked, and the text is a Desk
            // ID. With ticket 0 the node is the receiver and the text is a node message. A lookup
            // is answered from the leases as they are now, not as they were when it was asked.
            if (delivery.ticket != 0) {
                run(delivery.node, target.located(delivery.ticket, whereIs(delivery.text), now));
            } else {
                run(delivery.node, target.fromNode(delivery.text, now));
            }
        }
    }
    Json take(ConnectionId connection) {
        auto& messages = inbox[connection];
        // An empty inbox gives an empty object, so a missing message shows up as a failed
        // comparison and not as a crash.
        if (messages.empty()) {
            return Json::object();
        }
        const Json first = Json::parse(messages.front());
        messages.pop_front();
        return first;
    }
    bool quiet(const Desk& desk) { return inbox[desk.connection].empty(); }
    // Redis's answer to each held count: 1 within, 0 over, -1 failed.
    void answerCounts(int verdict) {
        // The list is emptied before any answer is given, because an answer can lead to another
        // count being held, and appending to the vector during the loop would invalidate its
        // iterators. A count held meanwhile waits for the next call.
        const auto counts = std::exchange(heldCounts, {});
        for (const auto& [node, ticket] : counts) {
            run(node, router(node).callRequestCounted(ticket, countReply(verdict), now));
        }
        deliver();
    }
    // Tells the routers what to believe about Redis and leaves redisUp alone, so a test can have
    // them believe it is up while lookups fail. Whatever the routers publish in response is only
    // queued, and needs a deliver() to arrive.
    void setReachable(bool reachable) {
        for (auto& [name, node] : nodes) {
            run(name, node->router.setClusterReachable(reachable));
        }
    }

    struct Node {
        // The members are built in the order they are declared: the bindings before the ownership
        // that uses them, and both before the router. The name is captured by value, as the id
        // maker outlives the constructor's argument. Ids are predictable and differ between nodes:
        // the first session made on node-1 is "node-1-s1". The router keeps hold of its neighbours
        // here, which is why nodes live behind pointers and never move.
        Node(RouterOptions options, const std::string& name, SignalRouter::WallClockReader wallClock)
            : router(
                  options, ownership, [this, name] { return name + "-s" + std::to_string(++sessions); },
                  std::move(wallClock)) {}
        kelvor::signal::MemoryBindings bindings;
        DeskOwnership ownership{bindings};
        SignalRouter router;
        int sessions = 0;
    };

    kelvor::signal::WallTime wallNow = kelvor::signal::WallTime{} + std::chrono::days{20000};
    // The time passed to every router call that takes one. Only advance() moves it, so everything
    // a test does between two advances happens at the same instant.
    SignalRouter::TimePoint now = SignalRouter::TimePoint{} + 1h;
    std::map<std::string, std::unique_ptr<Node>> nodes;
    // Desk ID -> the node its lease names.
    std::map<std::string, std::string> leases;
    // Base64, as the desks sent them.
    std::map<std::string, std::string> publicKeys;
    // Nodes whose channel nobody hears.
    std::set<std::string> deadNodes;
    // When false, published messages are lost for good, lookups come back as unknown and counts
    // fail. This differs from holdBus, which only delays messages and lookups.
    bool redisUp = true;
    bool holdBus = false;
    // Independent of holdBus: with the bus held, counts are still answered at once unless this is
    // set too.
    bool holdCounts = false;
    // The counts not yet answered: node and ticket.
    std::vector<std::pair<std::string, std::uint64_t>> heldCounts;
    std::map<ConnectionId, std::deque<std::string>> inbox;
    // What each node published, in order.
    std::vector<std::pair<std::string, std::string>> published;

private:
    struct Delivery {
        std::string node;
        std::string text;
        // Zero for a node message, otherwise the router's number for the lookup, which is handed
        // back with the answer.
        std::uint64_t ticket = 0;
    };

    // A verdict of 1 or 0 becomes an integer reply with that value, and a negative one becomes a
    // failed reply.
    static kelvor::signal::RedisReply countReply(int verdict) {
        kelvor::signal::RedisReply reply;
        reply.kind = verdict < 0 ? kelvor::signal::RedisReply::Kind::Failed
                                 : kelvor::signal::RedisReply::Kind::Integer;
        reply.integer = verdict;
        return reply;
    }
    Where whereIs(const std::string& deskId) const {
        // Unknown and Nowhere must stay apart, since the caller hears different things: a failed
        // lookup says that other servers cannot be reached, while a missing lease says that the
        // desk is not online.
        if (!redisUp) {
            return {Where::Kind::Unknown, {}};
        }
        const auto lease = leases.find(deskId);
        return lease == leases.end() ? Where{Where::Kind::Nowhere, {}}
                                     : Where{Where::Kind::OnNode, lease->second};
    }
    // Carries out the actions in order. An unheard publish and a count answered at once call back
    // into the same router, and what follows from that is carried out before the remaining actions
    // of this list. Messages to other nodes and lookups are only queued, so no second router is
    // entered from here.
    void run(const std::string& node, const SignalRouter::Actions& actions) {
        for (const RouterAction& action : actions) {
            switch (action.kind) {
                case RouterAction::Kind::Send:
                    inbox[action.connection].push_back(*action.text);
                    break;
                case RouterAction::Kind::Publish:
                    // Recorded before the checks below, so the list also holds messages that were
                    // lost or that nobody heard.
                    published.emplace_back(node, *action.text);
                    // PUBLISH answers how many heard it: none means the node is gone.
                    if (!redisUp) {
                        break;
                    }
                    if (deadNodes.contains(action.node)) {
                        run(node, router(node).nodeDown(action.node, now));
                    } else {
                        m_queue.push_back({action.node, *action.text, 0});
                    }
                    break;
                case RouterAction::Kind::Locate:
                    // Queued for the asking node itself, so that holding the bus delays the answer
                    // like any other traffic.
                    m_queue.push_back({node, *action.text, action.ticket});
                    break;
                case RouterAction::Kind::CountCallRequest:
                    // Answered at once, however the bus is held, unless the test answers: every
                    // request fits. Counting itself is tested against a real redis-server.
                    if (holdCounts) {
                        heldCounts.emplace_back(node, action.ticket);
                    } else {
                        run(node, router(node).callRequestCounted(action.ticket, countReply(redisUp ? 1 : -1),
                                                                  now));
                    }
                    break;
                // These have no effect on what the tests look at. They are listed by name, without
                // a default, so that a compiler with switch warnings on can point out a kind added
                // later.
                case RouterAction::Kind::Close:
                case RouterAction::Kind::Log:
                case RouterAction::Kind::ClaimLease:
                case RouterAction::Kind::ClaimDesk:
                case RouterAction::Kind::StampSeen:
                    break;
            }
        }
    }

    std::deque<Delivery> m_queue;
    ConnectionId m_nextConnection = 1;
};

// Serves both as a message to send and as one to expect. Comparisons cover the whole object, so an
// extra field in a received message fails them.
Json withSession(const std::string& type, const std::string& sessionId) {
    return {{"type", type}, {"sessionId", sessionId}};
}

// For refusals that carry no session id. An unanswered ring does carry one, so that expectation is
// written out in its own test.
Json callError(const std::string& message) {
    return {{"type", "call-error"}, {"message", message}};
}

// 111 on node-1 in a live call with 222 on node-2, and ringing at 223 on node-2; inboxes empty.
struct TwoCalls {
    // The fields are initialised in the order they are declared, which is also the order in which
    // the tests unpack them by position. The live call needs both of its desks connected first.
    // Moving a field would change what the names in those tests refer to, without an error when
    // the types match.
    explicit TwoCalls(Cluster& cluster)
        : caller(cluster.connect("node-1", "111"))
        , callee(cluster.connect("node-2", "222"))
        , other(cluster.connect("node-2", "223"))
        , live(cluster.liveCall(caller, callee, "222"))
        , ringing(cluster.call(caller, "223").value("sessionId", "")) {
        cluster.inbox.clear();
    }
    Desk caller;
    Desk callee;
    Desk other;
    std::string live;
    std::string ringing;
};

TEST(NodeCalls, ACallToADeskOnAnotherNodeRingsIsAcceptedRelaysAndHangsUp) {
    Cluster cluster;
    const Desk caller = cluster.connect("node-1", "111", "Caller PC");
    const Desk callee = cluster.connect("node-2", "222", "Callee PC");

    const Json calling = cluster.call(caller, "222");
    const std::string sessionId = calling.value("sessionId", "");
    EXPECT_EQ(calling, (Json{{"type", "calling"},
                             {"sessionId", "node-1-s1"},
                             {"targetDeskId", "222"},
                             {"targetName", "Callee PC"}}));
    // Each party hears the key the other proved on its own node.
    EXPECT_EQ(cluster.take(callee.connection), (Json{{"type", "incoming-call"},
                                                     {"sessionId", sessionId},
                                                     {"callerDeskId", "111"},
                                                     {"callerName", "Caller PC"},
                                                     {"protocol", "Remote Desktop"},
                                                     {"peerPublicKey", cluster.publicKeys.at("111")}}));
    EXPECT_EQ(cluster.router("node-1").sessionCount(), std::size_t{1});
    EXPECT_EQ(cluster.router("node-2").sessionCount(), std::size_t{1});

    // Nothing passes before the callee accepts.
    const std::string offer = R"({"type":"offer","sessionId":")" + sessionId + R"(","sdp":"v=0 \u00e9"})";
    cluster.sendText(caller, offer);
    EXPECT_TRUE(cluster.quiet(callee));

    cluster.send(callee, withSession("call-accepted", sessionId));
    Json accepted = withSession("call-accepted", sessionId);
    accepted["peerPublicKey"] = cluster.publicKeys.at("222");
    EXPECT_EQ(cluster.take(caller.connection), accepted);

    // Byte for byte, both ways.
    cluster.sendText(caller, offer);
    EXPECT_EQ(cluster.inbox[callee.connection].front(), offer);
    cluster.inbox[callee.connection].clear();
    // The space after the comma is deliberate: dump() would not write one, so this frame too
    // arrives unchanged only if its text is passed on as it came.
    const std::string answer = R"({"type":"answer","sessionId":")" + sessionId + R"(", "sdp":"x"})";
    cluster.sendText(callee, answer);
    EXPECT_EQ(cluster.inbox[caller.connection].front(), answer);
    cluster.inbox[caller.connection].clear();

    cluster.send(callee, withSession("hangup", sessionId));
    EXPECT_EQ(cluster.take(caller.connection), withSession("hangup", sessionId));
    EXPECT_EQ(cluster.router("node-1").sessionCount(), std::size_t{0});
    EXPECT_EQ(cluster.router("node-2").sessionCount(), std::size_t{0});

    // Ended on both nodes: a relay is dropped, and a late accept hears that the call is over.
    cluster.sendText(caller, offer);
    EXPECT_TRUE(cluster.quiet(callee));
    cluster.send(callee, withSession("call-accepted", sessionId));
    EXPECT_EQ(cluster.take(callee.connection), withSession("hangup", sessionId));
    // Frames that come too late for a call are ordinary traffic, and must not be counted as
    // malformed.
    EXPECT_EQ(
        cluster.router("node-1").malformedNodeMessages() + cluster.router("node-2").malformedNodeMessages(),
        std::uint64_t{0});
}

TEST(NodeCalls, ADeclineOrARefusalOnTheCalleesNodeReachesTheCaller) {
    RouterOptions options;
    // With room for one ringing call, the first call fills the callee's allowance and each further
    // one is refused until it is answered or ends.
    options.maxRingingPerDesk = 1;
    Cluster cluster(options);
    const Desk caller = cluster.connect("node-1", "111");
    const Desk second = cluster.connect("node-1", "112");
    const Desk callee = cluster.connect("node-2", "222");
    const Desk local = cluster.connect("node-2", "223");

    const std::string sessionId = cluster.call(caller, "222").value("sessionId", "");
    cluster.take(callee.connection);
    // A call ringing from another node counts at the callee, for calls from anywhere.
    EXPECT_EQ(cluster.call(second, "222"),
              callError("Desk 222 is receiving too many calls. Try again later."));
    EXPECT_EQ(cluster.call(local, "222"),
              callError("Desk 222 is receiving too many calls. Try again later."));
    EXPECT_TRUE(cluster.quiet(callee));

    // The reason ends in a control character, which is gone by the time the caller reads it.
    cluster.send(callee, {{"type", "call-rejected"}, {"sessionId", sessionId}, {"reason", "Not now\u0007"}});
    EXPECT_EQ(cluster.take(caller.connection),
              (Json{{"type", "call-rejected"}, {"sessionId", sessionId}, {"reason", "Not now"}}));
    EXPECT_EQ(cluster.router("node-1").sessionCount(), std::size_t{0});
    EXPECT_EQ(cluster.router("node-2").sessionCount(), std::size_t{0});

    // No lease anywhere, or a lease whose desk has just left its node.
    EXPECT_EQ(cluster.call(caller, "333"), callError("Desk 333 is not online."));
    // The lease for 223 still names node-2, so node-1 asks there and it is node-2 that finds the
    // desk missing. For 333 the lookup alone settled it. The caller reads the same words either
    // way.
    cluster.leave(local);
    EXPECT_EQ(cluster.call(caller, "223"), callError("Desk 223 is not online."));
    // Not a Desk ID at all: refused here, with nobody asked.
    const std::size_t publishedBefore = cluster.published.size();
    EXPECT_EQ(cluster.call(caller, "2 2 2"), callError("That Desk ID does not exist."));
    EXPECT_EQ(cluster.published.size(), publishedBefore);
}

TEST(NodeCalls, TheCalleesNodeCountsCallsFromAnotherNodeByTheCallersAddress) {
    RouterOptions options;
    options.incomingCallsPerAddressPerMinute = 1;
    Cluster cluster(options);
    const Desk first = cluster.connect("node-1", "111", "PC", "10.0.0.1");
    const Desk sameAddress = cluster.connect("node-1", "112", "PC", "10.0.0.1");
    const Desk otherAddress = cluster.connect("node-1", "113", "PC", "10.0.0.2");
    cluster.connect("node-2", "222");

    const Desk besideTheCallee = cluster.connect("node-2", "224", "PC", "10.0.0.1");

    const std::string sessionId = cluster.call(first, "222").value("sessionId", "");
    // Hanging up frees the ringing place, so the refusals that follow can only come from the count
    // for the address. A call that has ended still counts, and the clock does not move in this
    // test, so all the calls fall within one minute.
    cluster.send(first, withSession("hangup", sessionId));
    EXPECT_EQ(cluster.call(sameAddress, "222"),
              callError("Desk 222 is receiving too many calls. Try again later."));
    // The callee's node counts its desk's calls from every node: the share is the cluster's.
    EXPECT_EQ(cluster.call(besideTheCallee, "222"),
              callError("Desk 222 is receiving too many calls. Try again later."));
    EXPECT_EQ(cluster.call(otherAddress, "222").value("type", ""), "calling");
}

// A call request waits a second for Redis's count of its address; then its node's own count
// decides, and the late count changes nothing. Over the count, the request is refused.
TEST(NodeCalls, ACallRequestWaitsOneSecondForItsSharedCount) {
    using kelvor::signal::SharedCallCounts;
    EXPECT_EQ(SharedCallCounts::kCountTimeout, 1s);
    Cluster cluster;
    const Desk caller = cluster.connect("node-1", "111");
    const Desk callee = cluster.connect("node-2", "222");
    cluster.holdCounts = true;

    // The count is held, so the request has no outcome yet and the inbox is empty.
    EXPECT_EQ(cluster.call(caller, "222"), Json::object());
    cluster.advance(SharedCallCounts::kCountTimeout - 1ms);
    EXPECT_TRUE(cluster.quiet(caller));
    // At exactly one second the node's own count lets the request through. The same advance then
    // delivers the lookup, the call to node-2 and its answer, so "calling" is already there.
    cluster.advance(1ms);
    EXPECT_EQ(cluster.take(caller.connection).value("type", ""), "calling");
    cluster.answerCounts(1);
    EXPECT_TRUE(cluster.quiet(caller));
    // Still one session: the late count did not start the same call again.
    EXPECT_EQ(cluster.router("node-1").sessionCount(), std::size_t{1});
    // Clears the first call's prompt, so that the quiet check after the refusal speaks for the
    // second request alone.
    cluster.take(callee.connection);

    EXPECT_EQ(cluster.call(caller, "222"), Json::object());
    cluster.answerCounts(0);
    EXPECT_EQ(cluster.take(caller.connection),
              callError(std::string(kelvor::protocol::kTooManyCallRequestsFromAddress)));
    EXPECT_TRUE(cluster.quiet(callee));

    // A desk that leaves while its request waits is forgotten with it.
    EXPECT_EQ(cluster.call(caller, "222"), Json::object());
    EXPECT_EQ(cluster.router("node-1").heldCallRequests(), std::size_t{1});
    cluster.leave(caller);
    EXPECT_EQ(cluster.router("node-1").heldCallRequests(), std::size_t{0});
    // The first call ends with the caller.
    EXPECT_EQ(cluster.take(callee.connection).value("type", ""), "peer-left");
    // Answers a count whose caller has left. No call may ring from it.
    cluster.answerCounts(1);
    EXPECT_TRUE(cluster.quiet(callee));
}

TEST(NodeCalls, TheCallersNodeTimesTheRingAndTheCalleesNodeBacksItUp) {
    RouterOptions options;
    options.ringTimeout = 30s;
    Cluster cluster(options);
    const Desk caller = cluster.connect("node-1", "111");
    const Desk callee = cluster.connect("node-2", "222");

    const std::string sessionId = cluster.call(caller, "222").value("sessionId", "");
    cluster.take(callee.connection);
    // One millisecond short of the ring time, neither side has heard anything.
    cluster.advance(30s - 1ms);
    EXPECT_TRUE(cluster.quiet(caller));
    EXPECT_TRUE(cluster.quiet(callee));
    cluster.advance(1ms);
    EXPECT_EQ(
        cluster.take(caller.connection),
        (Json{{"type", "call-error"}, {"message", "No answer from desk 222."}, {"sessionId", sessionId}}));
    // This hangup came over the bus from the caller's node, as the callee's own limit lies ten
    // seconds later.
    EXPECT_EQ(cluster.take(callee.connection), withSession("hangup", sessionId));
    EXPECT_EQ(cluster.router("node-2").sessionCount(), std::size_t{0});

    // A caller's node that falls silent: the callee's prompt still closes, 10 s after the ring time.
    const std::string silent = cluster.call(caller, "222").value("sessionId", "");
    cluster.take(callee.connection);
    cluster.holdBus = true;
    // The caller's node has given up at 30 s, but its message is stuck on the held bus. At 39.999
    // s the callee's node still waits, and at 30 + 10 = 40 s it closes the prompt by its own
    // clock. The bus stays held throughout, so the hangup cannot have come from the other node.
    cluster.advance(40s - 1ms);
    cluster.take(caller.connection);
    EXPECT_TRUE(cluster.quiet(callee));
    cluster.advance(1ms);
    EXPECT_EQ(cluster.take(callee.connection), withSession("hangup", silent));
    EXPECT_EQ(NodeCalls::kCalleeRingGrace, 10s);
}

TEST(NodeCalls, ANodeThatIsGoneEndsItsCallsWithPeerLeft) {
    Cluster cluster;
    const auto [caller, callee, other, live, ringing] = TwoCalls(cluster);

    // node-2 dies: the next message published to it finds no listener.
    cluster.deadNodes.insert("node-2");
    // One frame for the live call is enough: nobody hears it, the router is told that node-2 is
    // down, and the ringing call ends as well although no message was sent for it.
    cluster.sendText(caller, R"({"type":"input","sessionId":")" + live + R"(","x":1})");
    EXPECT_EQ(cluster.take(caller.connection), withSession("peer-left", live));
    EXPECT_EQ(cluster.take(caller.connection), withSession("peer-left", ringing));
    EXPECT_EQ(cluster.router("node-1").sessionCount(), std::size_t{0});

    // A lease that lapses names the node too; and a party that leaves is a peer-left as well.
    cluster.deadNodes.clear();
    cluster.liveCall(caller, callee, "222");
    const std::string third = cluster.liveCall(caller, other, "223");
    cluster.leave(other);
    EXPECT_EQ(cluster.take(caller.connection), withSession("peer-left", third));
    // Stands for a lapsed lease by telling the router directly. The actions are not carried out,
    // so only the session count is checked here.
    cluster.router("node-1").nodeDown("node-2", cluster.now);
    EXPECT_EQ(cluster.router("node-1").sessionCount(), std::size_t{0});
}

TEST(NodeCalls, WhileRedisIsUnreachableCallsToOtherNodesAreRefusedAndLocalCallsRing) {
    const std::string unreachable =
        "Desks on other servers cannot be reached right now. Try again in a moment.";
    Cluster cluster;
    const Desk caller = cluster.connect("node-1", "111");
    const Desk neighbour = cluster.connect("node-1", "112");
    cluster.connect("node-2", "222");

    cluster.setReachable(false);
    EXPECT_EQ(cluster.call(caller, "222"), callError(unreachable));
    // The callee is on the caller's own node, so the call rings without Redis.
    EXPECT_EQ(cluster.call(caller, "112").value("type", ""), "calling");
    cluster.take(neighbour.connection);

    // Up as far as the node knows, but the lookup fails.
    cluster.setReachable(true);
    // The routers still believe Redis is up, so the lookup is made and comes back as unknown, with
    // the same refusal as before.
    cluster.redisUp = false;
    EXPECT_EQ(cluster.call(caller, "222"), callError(unreachable));

    // A lookup that gets no answer: 3 s, then the same refusal; the late answer changes nothing.
    cluster.redisUp = true;
    // Holds the lookup but not the count, so the request gets past the count and then waits for
    // its lease.
    cluster.holdBus = true;
    EXPECT_EQ(cluster.call(caller, "222"), Json::object());
    cluster.advance(3s - 1ms);
    EXPECT_TRUE(cluster.quiet(caller));
    cluster.advance(1ms);
    EXPECT_EQ(cluster.take(caller.connection), callError(unreachable));
    EXPECT_EQ(NodeCalls::kLookupTimeout, 3s);
    cluster.holdBus = false;
    // The lookup was still queued and is answered now, after its request was refused. The one
    // session left is the local call to 112.
    cluster.deliver();
    EXPECT_TRUE(cluster.quiet(caller));
    EXPECT_EQ(cluster.router("node-1").sessionCount(), std::size_t{1});

    EXPECT_EQ(cluster.call(caller, "222").value("type", ""), "calling");
}

TEST(NodeCalls, ACallThatEndedWhileRedisWasDownEndsOnTheOtherNodeWhenItReturns) {
    Cluster cluster;
    const auto [caller, callee, staying, gone, kept] = TwoCalls(cluster);

    cluster.redisUp = false;
    cluster.setReachable(false);
    // The hangup is published while Redis is down and is lost, so node-2 goes on holding both
    // sessions.
    cluster.send(caller, withSession("hangup", gone));
    EXPECT_EQ(cluster.router("node-2").sessionCount(), std::size_t{2});

    cluster.redisUp = true;
    cluster.setReachable(true);
    // Hands over what the routers published on hearing that Redis is back. The callee of the ended
    // call reads "peer-left", not the "hangup" that was lost, and the call still ringing is left
    // alone, as its later accept shows.
    cluster.deliver();
    EXPECT_EQ(cluster.take(callee.connection), withSession("peer-left", gone));
    EXPECT_TRUE(cluster.quiet(staying));
    EXPECT_TRUE(cluster.quiet(caller));
    EXPECT_EQ(cluster.router("node-1").sessionCount(), std::size_t{1});
    EXPECT_EQ(cluster.router("node-2").sessionCount(), std::size_t{1});
    cluster.send(staying, withSession("call-accepted", kept));
    EXPECT_EQ(cluster.take(caller.connection).value("type", ""), "call-accepted");
}

TEST(NodeCalls, MalformedOrForeignNodeMessagesAreDroppedAndCounted) {
    Cluster cluster;
    const Desk caller = cluster.connect("node-1", "111");
    const Desk callee = cluster.connect("node-2", "222");
    const std::string sessionId = cluster.liveCall(caller, callee, "222");

    // A well-formed call from node-1 with the given fields replaced. A nullptr does not remove a
    // field but sets it to JSON null.
    const auto call = [](Json change) {
        Json message{
            {"type", "call"},     {"from", "node-1"}, {"sessionId", "node-1-s9"},   {"caller", "111"},
            {"callerName", "PC"}, {"callee", "222"},  {"protocol", "SSH Terminal"}, {"source", "127.0.0.1"}};
        message.update(change);
        return message.dump();
    };
    const auto relay = [&](const std::string& text) {
        return Json{{"type", "relay"}, {"from", "node-1"}, {"sessionId", sessionId}, {"text", text}}.dump();
    };
    // Each entry breaks one thing and must add exactly one to the count. Some sit close to a valid
    // form: 44 characters is the base64 length of a 32-byte key, so the row of asterisks fails on
    // its alphabet and not on its length, and a frame of the maximum size in spaces goes over the
    // limit once its envelope is added.
    const std::vector<std::pair<const char*, std::string>> malformed{
        {"not JSON", "{\"type\":"},
        {"an array", "[1,2]"},
        {"deeply nested", std::string(10000, '[') + std::string(10000, ']')},
        {"an unknown type", call({{"type", "dial"}})},
        {"no sender", call({{"from", nullptr}})},
        {"a sender that is no node name", call({{"from", "node 1"}})},
        {"this node as the sender", call({{"from", "node-2"}})},
        {"a session id that is a number", call({{"sessionId", 9}})},
        {"a session id with a quote", call({{"sessionId", "s\"9"}})},
        {"a session id too long", call({{"sessionId", std::string(65, 's')}})},
        {"a caller that is no Desk ID", call({{"caller", "111 222"}})},
        {"a callee too long", call({{"callee", std::string(33, '2')}})},
        {"a kind of access desks do not offer", call({{"protocol", "vnc"}})},
        {"no source", call({{"source", ""}})},
        {"a caller's key of 31 bytes",
         call({{"publicKey", kelvor::protocol::toBase64(std::string(31, 'k'))}})},
        {"a caller's key that is a number", call({{"publicKey", 5}})},
        {"a caller's key that is null", call({{"publicKey", nullptr}})},
        {"a callee's key that is not base64", Json{{"type", "accepted"},
                                                   {"from", "node-1"},
                                                   {"sessionId", sessionId},
                                                   {"publicKey", std::string(44, '*')}}
                                                  .dump()},
        {"a relayed frame that is a call request", relay(R"({"type":"call-request","targetDeskId":"111"})")},
        {"a relayed frame of another session", relay(R"({"type":"offer","sessionId":"other"})")},
        {"a relayed frame that is not JSON", relay("offer")},
        {"too large", relay(std::string(kelvor::signal::kMaxNodeMessageBytes, ' '))},
        {"a desk to close that is missing", Json{{"type", "close-desk"}, {"from", "node-1"}}.dump()},
        {"a desk to close that is no Desk ID",
         Json{{"type", "close-desk"}, {"from", "node-1"}, {"desk", "222 x"}}.dump()},
    };
    std::uint64_t expected = 0;
    for (const auto& [name, payload] : malformed) {
        // The count is compared after every payload, so a failure names the entry at fault and not
        // just a wrong total.
        cluster.router("node-2").fromNode(payload, cluster.now);
        EXPECT_EQ(cluster.router("node-2").malformedNodeMessages(), ++expected) << name;
    }
    EXPECT_TRUE(cluster.quiet(callee));

    // Well-formed, but about a session that another node set up: it is not that node's to end.
    cluster.router("node-2").fromNode(
        Json{{"type", "hangup"}, {"from", "node-3"}, {"sessionId", sessionId}}.dump(), cluster.now);
    EXPECT_EQ(cluster.router("node-2").sessionCount(), std::size_t{1});

    // The same session id again from its own node cannot ring a second time.
    cluster.router("node-2").fromNode(call({{"sessionId", sessionId}}), cluster.now);
    // The count rises by one, for the repeated session id alone. This also shows that the hangup
    // from node-3 was ignored without being counted as malformed.
    EXPECT_EQ(cluster.router("node-2").malformedNodeMessages(), ++expected);
    EXPECT_TRUE(cluster.quiet(callee));

    // The unmodified fixture does ring, with no key from a node that sends none, else with the
    // caller's.
    cluster.fromNode("node-2", call(Json::object()));
    // The live call and the new one, which shows that the entries in the table failed through
    // their changes and not through the fixture.
    EXPECT_EQ(cluster.router("node-2").sessionCount(), std::size_t{2});
    const Json unvouched = cluster.take(callee.connection);
    EXPECT_EQ(unvouched.value("type", ""), "incoming-call");
    EXPECT_FALSE(unvouched.contains("peerPublicKey"));
    // 32 bytes, one more than the key refused in the table.
    const std::string key = kelvor::protocol::toBase64(std::string(32, 'k'));
    cluster.fromNode("node-2", call({{"sessionId", "node-1-s10"}, {"publicKey", key}}));
    EXPECT_EQ(cluster.router("node-2").sessionCount(), std::size_t{3});
    EXPECT_EQ(cluster.take(callee.connection).value("peerPublicKey", ""), key);
    EXPECT_EQ(cluster.router("node-2").malformedNodeMessages(), expected);
}

}  // namespace
