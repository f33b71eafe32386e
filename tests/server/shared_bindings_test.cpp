/*
 * Tests the desk bindings that cluster nodes share, from single commands up to the routers of two
 * nodes, mostly against a real redis-server. SharedBindings builds each command as a list of
 * words, the Redis fixture runs it and returns text, and replyOf turns that text into the reply
 * verdictOf reads. Nodes puts the same path between routers and Redis, but holds claims back until
 * the test has them answered. The last tests copy a binding store's file into Redis and check the
 * report, the exit code and the keys left there.
 */
#include "shared_bindings.h"

#include <gtest/gtest.h>

#include <charconv>
#include <deque>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>

#include "binding_copy.h"
#include "binding_store.h"
#include "desk_registry.h"
#include "protocol/base64.h"
#include "protocol/desk_proof.h"
#include "protocol/messages.h"
#include "protocol/refusals.h"
#include "redis_server_process.h"
#include "signal_router.h"

using kelvor::protocol::DeskKey;
using kelvor::protocol::DialledServer;
using kelvor::signal::BindingStore;
using kelvor::signal::ClaimVerdict;
using kelvor::signal::ConnectionId;
using kelvor::signal::DeskBinding;
using kelvor::signal::DeskClaimRequest;
using kelvor::signal::DeskOwnership;
using kelvor::signal::DeskRegistry;
using kelvor::signal::MemoryBindings;
using kelvor::signal::NewBindingBudget;
using kelvor::signal::parseRedisAddress;
using kelvor::signal::RedisAddress;
using kelvor::signal::RedisReply;
using kelvor::signal::RouterAction;
using kelvor::signal::RouterOptions;
using kelvor::signal::SharedBindings;
using kelvor::signal::SignalRouter;
using kelvor::signal::WallClock;
using kelvor::signal::WallTime;
using kelvor::signal::test::RedisServerProcess;

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using Claim = DeskOwnership::Claim;
using Budget = NewBindingBudget::Verdict;

// prove signs for this host and port and hands the router the same pair when it asks for the
// challenge, so the two agree.
const DialledServer kDialled{"127.0.0.1", 4001};

// Redis expires bindings on its own clock, so the tests' times start from the real one.
WallTime realNow() {
    // Cut to whole milliseconds, so that steps such as 1h - 1ms are exact and a time equals its
    // text in Redis.
    return std::chrono::time_point_cast<std::chrono::milliseconds>(WallClock::now());
}

// The fixture's text of a reply, read back as the client would have it.
RedisReply replyOf(const std::string& text) {
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // Only text that is a number to its last character becomes an Integer: "1" does, "(nil)" and
    // "ERR ..." do not. A string reply made of digits would become one too, so this suits only
    // commands that answer with an integer.
    if (error == std::errc{} && end == text.data() + text.size()) {
        return {RedisReply::Kind::Integer, {}, number, {}};
    }
    return RedisReply::failed(text);
}

// run blocks on a connection of its own, so the claim is decided when this returns, with no router
// involved.
ClaimVerdict claimOn(const RedisServerProcess& redis, const SharedBindings& shared,
                     const DeskClaimRequest& claim) {
    return SharedBindings::verdictOf(replyOf(redis.run(shared.claimCommand(claim))));
}

// Lets the tables hold expected outcomes as text. The budget is read only for OverBudget, where
// any value but SourceSpent gives "all spent".
std::string verdictName(const ClaimVerdict& verdict) {
    switch (verdict.claim) {
        case Claim::Bound:
            return "bound";
        case Claim::Owner:
            return "owner";
        case Claim::Refused:
            return "refused";
        case Claim::Held:
            return "held";
        case Claim::Unstorable:
            return "unstorable";
        case Claim::OverBudget:
            return verdict.budget == Budget::SourceSpent ? "source spent" : "all spent";
    }
    // Reached only by a value that is none of the cases above, and equal to no name a table
    // expects.
    return "?";
}

TEST(SharedBindings, ShippedLimitsAndWhatEachAnswerMeans) {
    // Left at its defaults, so a changed default limit fails this test.
    const SharedBindings::Options shipped;
    EXPECT_EQ(shipped.releaseAfter, std::chrono::days{180});
    EXPECT_EQ(shipped.newIdsPerSourcePerHour, std::size_t{30});
    EXPECT_EQ(shipped.newIdsPerHour, std::size_t{1000});
    EXPECT_EQ(SharedBindings::kKeptPastRelease, std::chrono::days{1});
    // The hold expires by itself: the grace must come to ten minutes, 10 * 60 * 1000 = 600000
    // milliseconds.
    EXPECT_EQ(SharedBindings::holdReleasesCommand(DeskRegistry::kReleaseGrace),
              (std::vector<std::string>{"SET", "bindings:releases-held", "1", "PX", "600000"}));

    // Codes 1 to 6 have a meaning each, and everything else must read as unstorable, so that an
    // unclear answer never passes for a bound desk. The String row carries the text "1" to show
    // that the kind of the reply counts, not just its content.
    const std::vector<std::pair<RedisReply, std::string>> answers = {
        {replyOf("1"), "bound"},
        {replyOf("2"), "owner"},
        {replyOf("3"), "refused"},
        {replyOf("4"), "held"},
        {replyOf("5"), "source spent"},
        {replyOf("6"), "all spent"},
        {replyOf("7"), "unstorable"},
        {replyOf("0"), "unstorable"},
        {RedisReply{RedisReply::Kind::Error, "NOSCRIPT", 0, {}}, "unstorable"},
        {RedisReply{RedisReply::Kind::String, "1", 0, {}}, "unstorable"},
        {RedisReply::failed("Redis is unreachable"), "unstorable"},
    };
    for (const auto& [reply, name] : answers) {
        EXPECT_EQ(verdictName(SharedBindings::verdictOf(reply)), name) << reply.describe();
    }
}

// One Redis, claims in turn: first key wins, release after the time and not before, held releases,
// and the budgets per source and in all over their sliding hour.
TEST(SharedBindingsOnRedis, ClaimsAreDecidedAsOnASingleNode) {
    RedisServerProcess redis;
    ASSERT_TRUE(redis.start());
    // Limits this small let a handful of claims use up both budgets.
    const SharedBindings shared(
        {.releaseAfter = std::chrono::days{180}, .newIdsPerSourcePerHour = 2, .newIdsPerHour = 3});
    const WallTime start = realNow();
    // Counted from the owner's last claim at start + 1s, not from the first. The refused claim at
    // start + 2s must not push it back, or the claim at this time would be refused as well.
    const WallTime released = start + 1s + std::chrono::days{180};
    // Long after the claims above, so their new IDs have left the sliding hour and both budgets
    // are full again.
    const WallTime later = start + std::chrono::days{200};

    struct Step {
        std::string what;
        std::string deskId;
        std::string key;
        std::string source;
        WallTime at;
        std::string verdict;
        bool holdReleases = false;
    };
    // The order matters, since each row builds on the bindings and counts left by those before it.
    // At later + 1h the first two IDs leave the window and 200000003, 200000004 and 200000005 fill
    // the total of three. Denied claims must not count: if the one a millisecond before the hour
    // did, 200000005 would already be the fourth.
    const std::vector<Step> steps = {
        {"a fresh ID", "100000001", "key-a", "10.0.0.1", start, "bound"},
        {"its owner back", "100000001", "key-a", "10.0.0.1", start + 1s, "owner"},
        {"another key", "100000001", "key-b", "10.0.0.2", start + 2s, "refused"},
        {"another key just before the release", "100000001", "key-b", "10.0.0.2", released - 1ms, "refused"},
        {"another key at the release, releases held", "100000001", "key-b", "10.0.0.2", released, "held",
         true},
        {"another key at the release", "100000001", "key-b", "10.0.0.2", released, "bound"},
        {"the old owner after the release", "100000001", "key-a", "10.0.0.1", released + 1s, "refused"},
        {"new ID 1 of 2 from a source", "200000001", "key-a", "10.0.0.3", later, "bound"},
        {"new ID 2 of 2 from a source", "200000002", "key-a", "10.0.0.3", later, "bound"},
        {"new ID 3 from the source", "200000003", "key-a", "10.0.0.3", later, "source spent"},
        {"just before the hour is up", "200000003", "key-a", "10.0.0.3", later + 1h - 1ms, "source spent"},
        {"once the hour is up", "200000003", "key-a", "10.0.0.3", later + 1h, "bound"},
        {"new ID 2 of 3 in all", "200000004", "key-a", "10.0.0.4", later + 1h, "bound"},
        {"new ID 3 of 3 in all", "200000005", "key-a", "10.0.0.5", later + 1h, "bound"},
        {"new ID 4 in all", "200000006", "key-a", "10.0.0.6", later + 1h, "all spent"},
        {"an owner back with the budgets spent", "200000004", "key-a", "10.0.0.4", later + 1h, "owner"},
        {"another key for an ID held, budgets spent", "200000004", "key-b", "10.0.0.7", later + 1h,
         "refused"},
    };
    for (const Step& step : steps) {
        // Set or removed before each claim, so the hold touches only the row that asks for it. Its
        // minute runs on Redis's clock and only has to outlast that one claim.
        redis.run(step.holdReleases ? SharedBindings::holdReleasesCommand(1min)
                                    : std::vector<std::string>{"DEL", "bindings:releases-held"});
        EXPECT_EQ(verdictName(claimOn(redis, shared, {step.deskId, step.key, step.source, step.at})),
                  step.verdict)
            << step.what;
    }
    // The binding passed to key-b at the release, and the old owner's later claim did not take it
    // back.
    EXPECT_EQ(redis.run({"HGET", "binding:100000001", "key"}), "key-b");
    // A claim denied by the budget leaves no binding.
    EXPECT_EQ(redis.run({"HGET", "binding:200000006", "key"}), "(nil)");
    // Kept a day past its release, on Redis's clock.
    const auto keptFor = std::chrono::milliseconds(std::stoll(redis.run({"PTTL", "binding:200000004"})));
    // Last claimed at start + 200 days + 1h, it stays for 180 days until the release and one day
    // more, so 381 days and an hour after start. PTTL counts from the real present, slightly after
    // start, which makes that sum the upper bound; the lower one leaves room for a slow run.
    EXPECT_GT(keptFor, std::chrono::days{200 + 181} - 1min);
    EXPECT_LE(keptFor, std::chrono::days{200 + 181} + 1h);
}

TEST(SharedBindingsOnRedis, StampsMoveOnlyForwardAndOnlyForTheOwner) {
    RedisServerProcess redis;
    ASSERT_TRUE(redis.start());
    const SharedBindings shared({});
    const WallTime start = realNow();
    const std::string startText = std::to_string(SharedBindings::toMilliseconds(start));
    ASSERT_EQ(verdictName(claimOn(redis, shared, {"824631908", "key-a", "10.0.0.1", start})), "bound");

    // The answer 0 means the key does not match, and the next check shows that nothing was
    // written.
    EXPECT_EQ(redis.run(shared.stampCommand("824631908", "key-b", start + 1h)), "0");
    EXPECT_EQ(redis.run({"HGET", "binding:824631908", "last"}), startText);
    EXPECT_EQ(redis.run(shared.stampCommand("824631908", "key-a", start + 1h)), "1");
    const std::string stamped = std::to_string(SharedBindings::toMilliseconds(start + 1h));
    EXPECT_EQ(redis.run({"HGET", "binding:824631908", "last"}), stamped);
    // A late stamp from an earlier time, resent after an outage, takes nothing back.
    EXPECT_EQ(redis.run(shared.stampCommand("824631908", "key-a", start + 1min)), "1");
    // The late stamp was answered with 1 because the key matched, which does not mean the time
    // moved: it stays at start + 1h.
    EXPECT_EQ(redis.run({"HGET", "binding:824631908", "last"}), stamped);
    // Set by the claim and left alone by stamps.
    EXPECT_EQ(redis.run({"HGET", "binding:824631908", "first"}), startText);
    // A binding Redis lost is written back by its online desk's stamp.
    redis.run({"DEL", "binding:824631908"});
    EXPECT_EQ(redis.run(shared.stampCommand("824631908", "key-a", start + 2h)), "1");
    EXPECT_EQ(redis.run({"HGET", "binding:824631908", "key"}), "key-a");
    // PTTL is negative for a key that has no expiry, so a positive value shows that the restored
    // binding will still run out.
    EXPECT_GT(std::stoll(redis.run({"PTTL", "binding:824631908"})), 0);
}

// Cluster nodes' routers whose claims and stamps are carried out on a real Redis when the test says.
class Nodes {
public:
    // Keeps a reference to redis, which must outlive this object. Both routers read wallNow
    // through the captured this, so changing it moves the wall clock of both nodes, and the object
    // must stay at one address.
    explicit Nodes(const RedisServerProcess& redis) : m_redis(redis) {
        RouterOptions options;
        options.newIdsPerAddressPerHour = 0;
        options.sharedBindings = true;
        for (const std::string name : {"node-1", "node-2"}) {
            options.nodeId = name;
            m_nodes.emplace(name, std::make_unique<Node>(options, [this] { return wallNow; }));
        }
    }

    // Challenged on the node, its proof sent with the key (signed by signer, if another).
    ConnectionId prove(const std::string& node, const std::string& deskId, const DeskKey& key,
                       const DeskKey* signer = nullptr) {
        const ConnectionId connection = m_nextConnection++;
        // run puts the challenge into the inbox and the take below removes it, so the next message
        // a test takes is the router's answer to the proof.
        run(node, router(node).challengeDesk(connection, {deskId, "PC", "windows", {}}, "127.0.0.1",
                                             {kDialled.host, kDialled.port}, now));
        const std::string nonce =
            kelvor::protocol::fromBase64(take(connection).value("nonce", "")).value_or("");
        // Covers the server, the desk ID and the nonce, so it has to be built from the same values
        // the challenge was made with.
        const std::string message =
            kelvor::protocol::proofMessage(kDialled, kelvor::protocol::DeskId(deskId), nonce);
        // The public key is always key's. With a signer given, the signature comes from a
        // different key, which makes a proof the router has to refuse.
        const Json proof = {
            {"type", "proof"},
            {"version", 2},
            {"host", kDialled.host},
            {"port", kDialled.port},
            {"publicKey", kelvor::protocol::toBase64(key.publicKey())},
            {"signature", kelvor::protocol::toBase64((signer ? *signer : key).sign(message))}};
        // A good proof makes the router ask for a claim, which waits in m_claims; Redis hears
        // nothing of it before answerClaims.
        run(node, router(node).receive(connection, proof.dump(), now));
        return connection;
    }
    // Carries out the claims made so far, in order, on Redis as it is now.
    void answerClaims() {
        while (!m_claims.empty()) {
            // Moved out and popped before run is called, since run may append to the same queue.
            const auto [node, action] = std::move(m_claims.front());
            m_claims.pop_front();
            // Text that is not a whole number, as when Redis is stopped, becomes a failed reply
            // and reaches the router as Unstorable.
            const RedisReply reply = replyOf(m_redis.run(m_shared.claimCommand(*action.claim)));
            run(node, router(node).claimed(action.connection, SharedBindings::verdictOf(reply)));
        }
    }
    // Removes the oldest message and returns it, or an empty object if there is none, so that a
    // check of value("type", "") fails as a plain comparison.
    Json take(ConnectionId connection) {
        auto& messages = inbox[connection];
        if (messages.empty()) {
            return Json::object();
        }
        const Json first = Json::parse(messages.front());
        messages.pop_front();
        return first;
    }
    SignalRouter& router(const std::string& node) { return m_nodes.at(node)->router; }
    std::size_t claimsWaiting() const { return m_claims.size(); }
    // Carries out a router's actions in order. Stamps go to Redis at once, while claims are
    // queued, which lets a test stop Redis or drop a connection between a claim and its answer.
    void run(const std::string& node, const SignalRouter::Actions& actions) {
        for (const RouterAction& action : actions) {
            switch (action.kind) {
                case RouterAction::Kind::Send:
                    inbox[action.connection].push_back(*action.text);
                    break;
                case RouterAction::Kind::Close:
                    // Keeps only the latest close of a connection.
                    closes[action.connection] = {action.closeCode, *action.text};
                    break;
                case RouterAction::Kind::ClaimDesk:
                    m_claims.emplace_back(node, action);
                    break;
                case RouterAction::Kind::StampSeen:
                    m_redis.run(m_shared.stampCommand(action.claim->deskId, action.claim->publicKey,
                                                      action.claim->now));
                    break;
                default:
                    break;
            }
        }
    }

    // The time in claims and stamps; tests move it forward to tell a new stamp from an old one.
    WallTime wallNow = realNow();
    // Passed with each challenge and frame. No test moves it, so for the routers no time passes
    // between challenge and proof.
    SignalRouter::TimePoint now = SignalRouter::TimePoint{} + 1h;
    std::map<ConnectionId, std::deque<std::string>> inbox;
    std::map<ConnectionId, std::pair<std::uint16_t, std::string>> closes;

private:
    struct Node {
        Node(const RouterOptions& options, SignalRouter::WallClockReader wallClock)
            : router(options, ownership, {}, std::move(wallClock)) {}
        // Never asked: the bindings are Redis's.
        MemoryBindings bindings;
        // Members are built in the order written, so this has to stand between bindings, which it
        // takes, and router, which takes it.
        DeskOwnership ownership{bindings};
        SignalRouter router;
    };

    const RedisServerProcess& m_redis;
    // With the default limits of 30 new IDs per source and 1000 in all, the few claims of these
    // tests never reach a budget.
    const SharedBindings m_shared{{}};
    std::map<std::string, std::unique_ptr<Node>> m_nodes;
    // Each claim keeps its node's name, because the verdict must go back to the router that asked.
    std::deque<std::pair<std::string, RouterAction>> m_claims;
    // One count for both nodes, so a number never stands for two connections in inbox and closes.
    ConnectionId m_nextConnection = 1;
};

TEST(SharedBindingsOnRedis, AnIdOwnedOnOneNodeIsRefusedToAnotherKeyOnTheOther) {
    RedisServerProcess redis;
    ASSERT_TRUE(redis.start());
    Nodes nodes(redis);
    const DeskKey owner = *DeskKey::generate();
    const DeskKey other = *DeskKey::generate();

    const ConnectionId first = nodes.prove("node-1", "824631908", owner);
    // Nothing but the claim until Redis answers.
    EXPECT_EQ(nodes.claimsWaiting(), std::size_t{1});
    EXPECT_TRUE(nodes.inbox[first].empty());
    nodes.answerClaims();
    EXPECT_EQ(nodes.take(first).value("type", ""), "registered");
    EXPECT_EQ(nodes.router("node-1").onlineCount(), std::size_t{1});

    const ConnectionId second = nodes.prove("node-2", "824631908", other);
    nodes.answerClaims();
    // A connection that was not closed would read here as code 0 with empty text and fail the
    // comparison.
    EXPECT_EQ(nodes.closes[second],
              std::pair(std::uint16_t{1008}, std::string(kelvor::protocol::kDeskIdOwnedElsewhere)));
    EXPECT_EQ(nodes.router("node-2").onlineCount(), std::size_t{0});

    // A bad proof for a fresh ID is refused before anything is claimed.
    const ConnectionId forged = nodes.prove("node-2", "555000111", owner, &other);
    // The proof names owner's key but other signed it, and the router finds that out by itself,
    // without asking Redis.
    EXPECT_EQ(nodes.claimsWaiting(), std::size_t{0});
    EXPECT_EQ(nodes.closes[forged],
              std::pair(std::uint16_t{1008}, std::string(kelvor::protocol::kInvalidProof)));
    EXPECT_EQ(redis.run({"EXISTS", "binding:555000111"}), "0");

    // The owner's desk leaves node 1: its binding is stamped as seen then.
    nodes.wallNow += 1h;
    // The disconnect returns a stamp that run carries out at once, so the new time can be read on
    // the next line.
    nodes.run("node-1", nodes.router("node-1").disconnect(first));
    EXPECT_EQ(redis.run({"HGET", "binding:824631908", "last"}),
              std::to_string(SharedBindings::toMilliseconds(nodes.wallNow)));
}

TEST(SharedBindingsOnRedis, TheSameDeskTwiceOnANodeWhileItsClaimsAreOnTheirWay) {
    RedisServerProcess redis;
    ASSERT_TRUE(redis.start());
    Nodes nodes(redis);
    const DeskKey key = *DeskKey::generate();
    const ConnectionId older = nodes.prove("node-1", "824631908", key);
    // Both claims now wait together. Answered in turn, the first binds the ID and the second finds
    // its own key there as owner.
    const ConnectionId newer = nodes.prove("node-1", "824631908", key);
    // A frame before "registered" is not a second proof.
    nodes.run("node-1", nodes.router("node-1").receive(newer, R"({"type":"proof"})", nodes.now));
    // Looked up with contains, because the index operator would add an entry for a connection that
    // was never closed.
    EXPECT_FALSE(nodes.closes.contains(newer));
    nodes.answerClaims();
    EXPECT_EQ(nodes.take(older).value("type", ""), "registered");
    EXPECT_EQ(nodes.take(newer).value("type", ""), "registered");
    // Both were told they are registered, but the later one takes the desk over and the earlier is
    // closed as replaced, which leaves one online.
    EXPECT_EQ(nodes.closes[older].first, kelvor::protocol::kReplacedCode);
    EXPECT_EQ(nodes.router("node-1").onlineCount(), std::size_t{1});

    // A connection gone before its answer leaves nothing behind but the binding it claimed.
    const ConnectionId gone = nodes.prove("node-1", "824631909", key);
    // The claim is still queued, so answerClaims carries it out on Redis and then gives the
    // verdict to a router that no longer has the connection.
    nodes.run("node-1", nodes.router("node-1").disconnect(gone));
    nodes.answerClaims();
    EXPECT_TRUE(nodes.inbox[gone].empty());
    EXPECT_EQ(nodes.router("node-1").onlineCount(), std::size_t{1});
}

// Redis stops with claims on their way and comes back with its append-only file.
TEST(SharedBindingsOnRedis, NothingIsLostOrDoubledWhenRedisReturns) {
    // Durable, because the first desk's binding must still be there after the stop.
    RedisServerProcess redis(true);
    ASSERT_TRUE(redis.start());
    Nodes nodes(redis);
    const DeskKey owner = *DeskKey::generate();
    const DeskKey other = *DeskKey::generate();
    const DeskKey fresh = *DeskKey::generate();
    const ConnectionId first = nodes.prove("node-1", "824631908", owner);
    nodes.answerClaims();
    ASSERT_EQ(nodes.take(first).value("type", ""), "registered");

    // Queued while Redis still runs and carried out only after the stop, so the claim fails on its
    // way.
    const ConnectionId during = nodes.prove("node-2", "555000111", fresh);
    redis.stop();
    nodes.answerClaims();
    // A claim that could not be stored tells the desk to come back later, unlike an ID owned by
    // another key, which is refused.
    EXPECT_EQ(nodes.closes[during],
              std::pair(kelvor::protocol::kTryAgainLaterCode, std::string(kelvor::protocol::kTryAgainLater)));

    ASSERT_TRUE(redis.start());
    // The same desk and key as the failed claim: it must register as if that claim had never been
    // made.
    const ConnectionId retried = nodes.prove("node-2", "555000111", fresh);
    const ConnectionId thief = nodes.prove("node-2", "824631908", other);
    nodes.answerClaims();
    EXPECT_EQ(nodes.take(retried).value("type", ""), "registered");
    EXPECT_EQ(nodes.closes[thief].second, std::string(kelvor::protocol::kDeskIdOwnedElsewhere));
    EXPECT_EQ(redis.run({"HGET", "binding:824631908", "key"}), owner.publicKey());
    // Two new IDs counted, the refused claim's not at all.
    EXPECT_EQ(redis.run({"ZCARD", "new-ids:all"}), "2");

    // Back again, every online desk is stamped.
    nodes.wallNow += 1h;
    nodes.run("node-2", nodes.router("node-2").setClusterReachable(true));
    EXPECT_EQ(redis.run({"HGET", "binding:555000111", "last"}),
              std::to_string(SharedBindings::toMilliseconds(nodes.wallNow)));
}

// Gives each test a Redis of its own and a folder whose store holds three bindings: two seen an
// hour ago, and one last seen 182 days ago, beyond the 180 days to the release and the one day
// after it.
class BindingCopyTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(redis.start());
        // A writable array, because mkdtemp puts the folder's real name in place of the X letters.
        char pattern[] = "/tmp/kelvor-copy-XXXXXX";
        folder = ::mkdtemp(pattern);
        std::string error;
        auto store = BindingStore::open(folder, error);
        ASSERT_TRUE(store) << error;
        store->save({"111111111", "key-1", now - std::chrono::days{30}, now - 1h});
        store->save({"222222222", "key-2", now - std::chrono::days{30}, now - 1h});
        // Past its release and the day after: it would only be dropped.
        store->save({"333333333", "key-3", now - std::chrono::days{400}, now - std::chrono::days{182}});
        // Closed here, before any copy opens the same file.
        EXPECT_EQ(store->close(), std::size_t{0});
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // Every call uses the same folder, release time and now, so two runs can differ only through
    // what Redis holds.
    kelvor::signal::BindingCopy copy() {
        return copyBindingsToRedis(folder, std::get<RedisAddress>(parseRedisAddress(redis.url())),
                                   std::chrono::days{180}, now);
    }

    RedisServerProcess redis;
    std::filesystem::path folder;
    // SQLite keeps seconds.
    WallTime now = std::chrono::time_point_cast<std::chrono::seconds>(WallClock::now());
};

TEST_F(BindingCopyTest, CopiesOnceAndLeavesAnotherKeysBindingAlone) {
    // Written by hand under a different key, to be in the way of the store's own binding for this
    // ID.
    redis.run({"HSET", "binding:222222222", "key", "someone-else", "first", "1", "last", "1"});
    // Builds the whole report. The store's total of 3 and the 1 expired are fixed, so the three
    // arguments have to add up to 2, and the conflicting ID is listed only if there is a conflict.
    const auto counts = [&](std::size_t copied, std::size_t there, std::size_t conflicts) {
        return "bindings in " + (folder / BindingStore::kFileName).string() +
               ": 3\ncopied to Redis at redis://127.0.0.1:" + std::to_string(redis.port()) +
               "/0: " + std::to_string(copied) + "\nalready in Redis: " + std::to_string(there) +
               "\nexpired, not copied: 1\n" +
               "bound to another key in Redis, left alone: " + std::to_string(conflicts) + "\n" +
               (conflicts != 0 ? "  222222222\n" : "");
    };

    auto first = copy();
    // One conflict decides the exit code, even though the other binding was copied.
    EXPECT_EQ(first.exitCode, kelvor::signal::kCopyConflicts);
    EXPECT_EQ(first.report, counts(1, 0, 1));
    EXPECT_EQ(redis.run({"HGET", "binding:111111111", "key"}), "key-1");
    // Keeps the last-seen time from the store, so copying does not put off the release.
    EXPECT_EQ(redis.run({"HGET", "binding:111111111", "last"}),
              std::to_string(SharedBindings::toMilliseconds(now - 1h)));
    EXPECT_EQ(redis.run({"HGET", "binding:222222222", "key"}), "someone-else");
    EXPECT_EQ(redis.run({"EXISTS", "binding:333333333"}), "0");

    auto second = copy();
    EXPECT_EQ(second.exitCode, kelvor::signal::kCopyConflicts);
    // 111111111 is now found under its own key and counts as already there, so a repeated copy
    // changes nothing.
    EXPECT_EQ(second.report, counts(0, 1, 1));

    // With the conflict gone, the next run copies 222222222 alone and ends with the code for done.
    redis.run({"DEL", "binding:222222222"});
    auto third = copy();
    EXPECT_EQ(third.exitCode, kelvor::signal::kCopyDone);
    EXPECT_EQ(third.report, counts(1, 1, 0));
    EXPECT_EQ(redis.run({"HGET", "binding:222222222", "key"}), "key-2");
}

TEST_F(BindingCopyTest, AMissingFileOrRedisFails) {
    const auto missing =
        copyBindingsToRedis(folder / "nothing", std::get<RedisAddress>(parseRedisAddress(redis.url())),
                            std::chrono::days{180}, now);
    EXPECT_EQ(missing.exitCode, kelvor::signal::kCopyFailed);
    EXPECT_EQ(missing.report,
              "no desk bindings at " + (folder / "nothing" / BindingStore::kFileName).string());
    // A mistyped folder must not come into being, with an empty store inside, just because a copy
    // was tried.
    EXPECT_FALSE(std::filesystem::exists(folder / "nothing"));

    // The store is intact this time, so the failure can only come from Redis.
    redis.stop();
    const auto unreachable = copy();
    EXPECT_EQ(unreachable.exitCode, kelvor::signal::kCopyFailed);
    // Only the beginning is compared; what follows "unreachable" is left open.
    EXPECT_TRUE(unreachable.report.starts_with("Redis at redis://127.0.0.1:" + std::to_string(redis.port()) +
                                               "/0 unreachable"))
        << unreachable.report;
}

}  // namespace
