/*
 * Drives the signalling router in memory, with no sockets and with two clocks that the tests move
 * by hand. A harness passes connections, frames and time to the router and applies the actions it
 * returns to inboxes, a map of closed connections and a list of log lines, which the tests then
 * read. Registration takes two steps, a challenge with a nonce and a signed proof over it, and the
 * call tests start from desks that have passed both. Timeouts, budgets and limits per minute run
 * on the router's clock, while the dates of bindings come from the wall clock, so a test has to
 * move the one its rule reads.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "desk_registry.h"
#include "protocol/base64.h"
#include "protocol/desk_proof.h"
#include "session_id.h"
#include "signal_router.h"

using kelvor::protocol::DeskKey;
using kelvor::protocol::DialledServer;
using kelvor::protocol::fromBase64;
using kelvor::protocol::toBase64;
using kelvor::signal::ConnectionId;
using kelvor::signal::DeskOwnership;
using kelvor::signal::RouterAction;
using kelvor::signal::RouterOptions;
using kelvor::signal::ServerName;
using kelvor::signal::SignalRouter;

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

// Where the harness's desks dial, and where their connections arrive.
const DialledServer kDialled{"127.0.0.1", 4001};

// Most tests register many fresh IDs from one address; the budget tests give the shipped limits.
RouterOptions withoutNewIdBudgets() {
    RouterOptions options;
    // Zero switches a budget off instead of allowing nothing. The other options keep their
    // defaults, so the call limits still hold in a harness built without arguments.
    options.newIdsPerAddressPerHour = 0;
    options.newIdsPerHour = 0;
    return options;
}

// Feeds the router and keeps what it sends to each connection, as a desk's inbox would.
class Harness {
public:
    // Session IDs count up from session-1, which lets tests spell them out. Both callbacks capture
    // this: the clock callback reads wallNow at the moment of the call, so a test that changes
    // wallNow changes the router's date at once.
    explicit Harness(RouterOptions options = withoutNewIdBudgets())
        : router(
              options, ownership, [this] { return "session-" + std::to_string(++m_sessions); },
              [this] { return wallNow; }) {}
    // The binding kept for the ID, if any.
    std::optional<kelvor::signal::DeskBinding> stored(const std::string& deskId) {
        // Comes back by value, so a binding read before a step can be compared with one read after
        // it. An empty optional means that nothing is bound to the ID.
        std::optional<kelvor::signal::DeskBinding> binding;
        bindings.find(deskId, binding);
        return binding;
    }

    // A connection challenged for this ID, its proof not yet sent.
    ConnectionId open(const std::string& deskId, const std::string& name = "PC",
                      const std::string& address = "127.0.0.1") {
        // Numbers start at 1 and are not reused, even after a disconnect. Expected log lines such
        // as "refused on #31" depend on this count.
        const ConnectionId connection = m_nextConnection++;
        run(router.challengeDesk(connection, {deskId, name, "windows", {}}, address,
                                 {kDialled.host, kDialled.port}, now));
        // The challenge leaves the inbox here, so whatever a test finds there after open() was
        // sent in addition to it.
        const Json challenge = take(connection);
        // Kept as raw bytes, because the signature covers the decoded nonce and not its base64
        // text. Without a challenge the entry is an empty string.
        nonces[connection] = fromBase64(challenge.value("nonce", "")).value_or("");
        return connection;
    }
    // The proof of this ID over the connection's nonce, for the server the desk dialled, signed by key.
    Json proof(ConnectionId connection, const std::string& deskId, const DeskKey& key,
               const DialledServer& dialled = kDialled) {
        // One signed message ties together the server, the Desk ID and the nonce, so changing one
        // of them after signing breaks the signature.
        const std::string message =
            kelvor::protocol::proofMessage(dialled, kelvor::protocol::DeskId(deskId), nonces[connection]);
        // Host and port also travel in plain members beside the signature. A test can therefore
        // change what the proof claims without changing what was signed.
        return {{"type", "proof"},
                {"version", 2},
                {"host", dialled.host},
                {"port", dialled.port},
                {"publicKey", toBase64(key.publicKey())},
                {"signature", toBase64(key.sign(message))}};
    }
    // The same in the first version, which signed no server.
    Json firstVersionProof(ConnectionId connection, const std::string& deskId, const DeskKey& key) {
        // The zero bytes are appended as single characters. Inside one string literal they would
        // end the text at the first of them when it is turned into a std::string.
        const std::string message =
            std::string("kelvor-desk-registration-v1") + '\0' + deskId + '\0' + nonces[connection];
        return {{"type", "proof"},
                {"publicKey", toBase64(key.publicKey())},
                {"signature", toBase64(key.sign(message))}};
    }
    // Registered under the ID with the key this harness keeps for it.
    ConnectionId connect(const std::string& deskId, const std::string& name = "PC",
                         const std::string& address = "127.0.0.1") {
        // A refusal does not fail here. The outcome waits for the test, either as a "registered"
        // message in the inbox or as an entry in closed.
        const ConnectionId connection = open(deskId, name, address);
        send(connection, proof(connection, deskId, keyOf(deskId)));
        return connection;
    }
    // The key is made on first use and then kept, so connecting again under the same ID counts as
    // the owner coming back. The reference stays valid as more keys are added, since a std::map
    // does not move its elements.
    const DeskKey& keyOf(const std::string& deskId) {
        auto key = keys.find(deskId);
        if (key == keys.end()) {
            key = keys.emplace(deskId, *DeskKey::generate()).first;
        }
        return key->second;
    }
    void send(ConnectionId connection, const Json& message) { sendText(connection, message.dump()); }
    // The text goes in unchanged, for frames that are not JSON or whose exact spacing matters.
    void sendText(ConnectionId connection, const std::string& text) {
        run(router.receive(connection, text, now));
    }
    // Only the router hears of it. The inbox and any entry in closed stay, so a test can still
    // read what the connection had received.
    void leave(ConnectionId connection) { run(router.disconnect(connection)); }
    void advance(std::chrono::milliseconds by) {
        // The clock moves first, so that expire() sees what has fallen due. Tests that add to now
        // directly skip this sweep, and the router then notices the new time with the next call
        // that passes it. Neither way moves wallNow.
        now += by;
        run(router.expire(now));
    }
    // The oldest message not yet taken for this connection; an empty object when there is none.
    Json take(ConnectionId connection) {
        // Asking about a connection that never received anything is fine: operator[] gives it an
        // empty inbox.
        auto& messages = inbox[connection];
        if (messages.empty()) {
            return Json::object();
        }
        // Parsed into a value of its own before the text it came from is erased.
        const Json first = Json::parse(messages.front());
        messages.erase(messages.begin());
        return first;
    }
    bool hasNothingFor(ConnectionId connection) { return inbox[connection].empty(); }
    std::string placeCall(ConnectionId caller, const std::string& target) {
        send(caller, {{"type", "call-request"}, {"targetDeskId", target}});
        // The answer is taken from the back, so older messages stay queued for the test. An answer
        // without a sessionId comes back as an empty string, as does no answer at all.
        auto& messages = inbox[caller];
        if (messages.empty()) {
            return {};
        }
        const Json calling = Json::parse(messages.back());
        messages.pop_back();
        return calling.value("sessionId", "");
    }

    // The order of these members matters: the ownership is built on the bindings and the router on
    // the ownership. With the router placed above either, it would be handed an object that is not
    // built yet.
    kelvor::signal::MemoryBindings bindings;
    DeskOwnership ownership{bindings};
    // Far enough from the epoch that tests can go back 181 days and still have a date after it.
    kelvor::signal::WallTime wallNow = kelvor::signal::WallTime{} + std::chrono::days{20000};
    SignalRouter router;
    // The router's own clock, for proof timeouts, ring timeouts, hourly budgets and limits per
    // minute. It is independent of wallNow, and a test may move one and leave the other still.
    SignalRouter::TimePoint now = SignalRouter::TimePoint{} + 1h;
    std::map<std::string, DeskKey> keys;
    // Tests may overwrite an entry to have proof() sign over another nonce than the one the
    // connection was given.
    std::map<ConnectionId, std::string> nonces;
    std::map<ConnectionId, std::vector<std::string>> inbox;
    // Code and reason of each close the router asked for. Reading with [] adds an entry of zero
    // and an empty reason, so whether a connection is still open must be asked with contains(),
    // before [] has been used on it.
    std::map<ConnectionId, std::pair<std::uint16_t, std::string>> closed;
    std::vector<std::string> logLines;

private:
    void run(const SignalRouter::Actions& actions) {
        // Actions are applied in the order given, so each inbox shows its messages in the order
        // the router sent them.
        for (const RouterAction& action : actions) {
            if (action.kind == RouterAction::Kind::Send) {
                inbox[action.connection].push_back(*action.text);
            } else if (action.kind == RouterAction::Kind::Close) {
                // A close is only written down. No disconnect goes back to the router, so a test
                // that needs one calls leave() itself.
                closed[action.connection] = {action.closeCode, *action.text};
            } else {
                logLines.push_back(*action.text);
            }
        }
    }

    ConnectionId m_nextConnection = 1;
    int m_sessions = 0;
};

// Serves both as a frame to send and as the whole message expected. Json objects compare equal
// whatever the order of their members, but one member too many makes the comparison fail.
Json withSession(const std::string& type, const std::string& sessionId) {
    return {{"type", type}, {"sessionId", sessionId}};
}

// The empty object that take() gives for an empty inbox yields an empty string here, so a table
// can write "" for "received nothing".
std::string typeOf(const Json& message) {
    return message.value("type", "");
}

TEST(SignalRouter, ADeskIsChallengedAndRegistersOnlyOnceProven) {
    Harness harness;
    const ConnectionId connection = harness.open("824631908");
    EXPECT_EQ(harness.nonces[connection].size(), std::size_t{32});
    // Since open() has taken the challenge, an empty inbox shows that no "registered" went out
    // ahead of the proof.
    EXPECT_TRUE(harness.hasNothingFor(connection));
    EXPECT_EQ(harness.router.onlineCount(), std::size_t{0});
    EXPECT_EQ(harness.router.provingCount(), std::size_t{1});

    harness.send(connection, harness.proof(connection, "824631908", harness.keyOf("824631908")));
    // Compared as text, which also pins the order of the members and the lack of spaces.
    EXPECT_EQ(harness.inbox[connection].front(),
              R"({"type":"registered","deskId":"824631908","totalOnline":1})");
    EXPECT_EQ(harness.router.provingCount(), std::size_t{0});
    ASSERT_TRUE(harness.stored("824631908"));
    // The stored key is the one the desk proved, and later connections under this ID are measured
    // against it.
    EXPECT_EQ(harness.stored("824631908")->publicKey, harness.keyOf("824631908").publicKey());

    // Every connection gets a nonce of its own.
    const ConnectionId other = harness.open("111");
    EXPECT_NE(harness.nonces[other], harness.nonces[connection]);
}

TEST(SignalRouter, TheSameKeyReplacesTheOnlineDeskAtOnce) {
    Harness harness;
    const ConnectionId old = harness.connect("824631908");
    const ConnectionId caller = harness.connect("111");
    // Left ringing, so that the replacement has a session to end.
    const std::string sessionId = harness.placeCall(caller, "824631908");
    // Clears what registering and calling produced, so the messages read below come from the
    // replacement alone.
    harness.inbox.clear();

    const ConnectionId newer = harness.connect("824631908");
    EXPECT_EQ(harness.closed[old],
              std::make_pair(std::uint16_t{1000}, std::string("replaced by a newer connection")));
    // Two are online, 111 and the new connection. The old one is already out of the count when the
    // new one is told.
    EXPECT_EQ(harness.take(newer).value("totalOnline", 0), 2);
    EXPECT_EQ(harness.take(caller), withSession("peer-left", sessionId));
    EXPECT_EQ(harness.router.sessionCount(), std::size_t{0});

    // The old connection going away must not unregister the desk that replaced it.
    harness.leave(old);
    EXPECT_EQ(harness.router.onlineCount(), std::size_t{2});
    EXPECT_NE(harness.placeCall(caller, "824631908"), "");
}

// Each case answers a challenge for 824631908, which the owner's key holds.
struct RefusedAnswer {
    const char* name;
    bool ownerOnline;
    // Called only after the challenge, because a proof needs the nonce of the very connection it
    // is sent on.
    std::function<std::string(Harness&, ConnectionId)> frame;
    std::string reason;
};

// Each case has a harness of its own, in which the owner registers on connection 1 and the answer
// under test arrives on connection 2.
TEST(SignalRouter, AWrongAnswerIsRefusedAndChangesNoBinding) {
    const std::string id = "824631908";
    const auto signedBy = [id](const DeskKey& key) {
        // Holds copies of the ID and the key, since it is called long after signedBy has returned.
        return [id, key](Harness& harness, ConnectionId connection) {
            return harness.proof(connection, id, key).dump();
        };
    };
    const auto withMember = [id](const char* member, Json value) {
        return [id, member, value](Harness& harness, ConnectionId connection) {
            // Starts from a proof that would be accepted and replaces one member, so that member
            // alone decides the outcome. With nullptr the member is still there, as a JSON null.
            Json proof = harness.proof(connection, id, harness.keyOf(id));
            proof[member] = value;
            return proof.dump();
        };
    };
    const DeskKey stranger = *DeskKey::generate();
    const std::vector<RefusedAnswer> cases{
        {"another key while the owner is away", false, signedBy(stranger), "desk id owned by another device"},
        {"another key while the owner is online", true, signedBy(stranger),
         "desk id owned by another device"},
        {"a replay of a proof over an earlier nonce", false,
         [id](Harness& harness, ConnectionId connection) {
             // Connection 1 was the owner's. The ID, the key and the server are all right here,
             // and only the nonce was given to another connection.
             harness.nonces[connection] = harness.nonces[1];
             return harness.proof(connection, id, harness.keyOf(id)).dump();
         },
         "invalid proof"},
        {"a proof of the first version", false,
         [id](Harness& harness, ConnectionId connection) {
             return harness.firstVersionProof(connection, id, harness.keyOf(id)).dump();
         },
         "outdated proof"},
        {"a proof for another server, relayed", true,
         [id](Harness& harness, ConnectionId connection) {
             // The signature fits what the proof claims, so it is the name of the server that gets
             // it refused, with a reason of its own.
             return harness.proof(connection, id, harness.keyOf(id), {"relay.example", 4001}).dump();
         },
         "proof for another server"},
        {"a proof for another server whose host is swapped", false,
         [id](Harness& harness, ConnectionId connection) {
             Json proof = harness.proof(connection, id, harness.keyOf(id), {"relay.example", 4001});
             proof["host"] = kDialled.host;
             return proof.dump();
         },
         "invalid proof"},
        {"a proof over another ID", false,
         [](Harness& harness, ConnectionId connection) {
             // The signed message names 824631909, while the connection was challenged for
             // 824631908.
             return harness.proof(connection, "824631909", harness.keyOf("824631908")).dump();
         },
         "invalid proof"},
        {"a signature by another key", false,
         [id, stranger](Harness& harness, ConnectionId connection) {
             // The proof shows the owner's public key over a signature made by a stranger's.
             // Comparing the key with the binding would let it through, so the signature has to be
             // checked as well.
             Json proof = harness.proof(connection, id, stranger);
             proof["publicKey"] = toBase64(harness.keyOf(id).publicKey());
             return proof.dump();
         },
         "invalid proof"},
        {"a key of 31 bytes", false, withMember("publicKey", toBase64(std::string(31, 'k'))),
         "invalid proof"},
        {"a signature that is not base64", false, withMember("signature", std::string(88, '*')),
         "invalid proof"},
        {"a proof without a signature", false, withMember("signature", nullptr), "invalid proof"},
        {"a call request first", false,
         [](Harness&, ConnectionId) {
             // Well formed, and handled as a call on a registered connection, but a connection
             // that still has to prove itself may send nothing except its proof.
             return Json{{"type", "call-request"}, {"targetDeskId", "111"}}.dump();
         },
         "expected proof"},
        {"an unknown type", false, [](Harness&, ConnectionId) { return std::string(R"({"type":"hello"})"); },
         "expected proof"},
        {"a frame that is not JSON", false, [](Harness&, ConnectionId) { return std::string("proof"); },
         "expected proof"},
    };
    for (const RefusedAnswer& refused : cases) {
        SCOPED_TRACE(refused.name);
        Harness harness;
        const ConnectionId owner = harness.connect(id);
        if (!refused.ownerOnline) {
            harness.leave(owner);
        }
        // Read after the owner may have left, so that whatever leaving does to the binding is
        // already in it.
        const auto bindingBefore = *harness.stored(id);
        const std::size_t onlineBefore = harness.router.onlineCount();
        // Without this day, a refusal that touched the binding would write the same date again and
        // the comparison of lastSeen below could not show it.
        harness.wallNow += std::chrono::days{1};

        const ConnectionId connection = harness.open(id);
        harness.sendText(connection, refused.frame(harness, connection));
        EXPECT_EQ(harness.closed[connection], std::make_pair(std::uint16_t{1008}, refused.reason));
        EXPECT_TRUE(harness.hasNothingFor(connection));
        EXPECT_EQ(harness.router.onlineCount(), onlineBefore);
        EXPECT_EQ(harness.router.provingCount(), std::size_t{0});
        // An owner who is online must keep the connection when somebody else is refused under the
        // same ID. With the owner away this check passes in any case.
        EXPECT_FALSE(harness.closed.contains(owner) && refused.ownerOnline);
        const auto bindingAfter = *harness.stored(id);
        EXPECT_EQ(bindingAfter.publicKey, bindingBefore.publicKey);
        EXPECT_EQ(bindingAfter.lastSeen, bindingBefore.lastSeen);
        // Frames after the refusal reach nothing.
        harness.send(connection, harness.proof(connection, id, harness.keyOf(id)));
        EXPECT_TRUE(harness.hasNothingFor(connection));
    }
}

// The relay: a server that a desk was pointed at connects here under the desk's fresh ID and passes
// this server's challenge on, and the desk signs for the server it dialled. Here the server answers
// to signal.example only (at the listening port, 4001, or at 443).
TEST(SignalRouter, AProofForAnotherServerBindsNothing) {
    const auto names = std::vector<ServerName>{*kelvor::signal::parseServerName("signal.example"),
                                               *kelvor::signal::parseServerName("signal.example:443")};
    const struct {
        const char* name;
        DialledServer dialled;
        // Such a row leaves dialled empty, as the first version's message has no place for a
        // server.
        bool firstVersion;
        // Empty when the proof must be accepted.
        std::string refusal;
    } rows[] = {
        {"the relay's name", {"relay.example", 4001}, false, "proof for another server"},
        {"this name at the relay's port", {"signal.example", 4002}, false, "proof for another server"},
        {"loopback, not one of the names", {"127.0.0.1", 4001}, false, "proof for another server"},
        {"the first version, which names no server", {}, true, "outdated proof"},
        {"this name", {"signal.example", 4001}, false, ""},
        {"this name at its other port", {"SIGNAL.example", 443}, false, ""},
    };
    // The last row writes the host in other letter case and is still accepted, so hosts match
    // without regard to case, while the port has to match one of the names.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RouterOptions options;
        options.serverNames = names;
        Harness harness(options);
        const DeskKey& key = harness.keyOf("824631908");
        const ConnectionId relayed = harness.open("824631908");
        harness.send(relayed, row.firstVersion ? harness.firstVersionProof(relayed, "824631908", key)
                                               : harness.proof(relayed, "824631908", key, row.dialled));
        if (row.refusal.empty()) {
            EXPECT_FALSE(harness.closed.contains(relayed));
            EXPECT_EQ(typeOf(harness.take(relayed)), "registered");
            continue;
        }
        EXPECT_EQ(harness.closed[relayed], std::make_pair(std::uint16_t{1008}, row.refusal));
        EXPECT_TRUE(harness.hasNothingFor(relayed));
        // The ID was fresh, so a binding left behind here would hold it for a key that was never
        // accepted.
        EXPECT_FALSE(harness.stored("824631908"));
        EXPECT_EQ(harness.router.onlineCount(), std::size_t{0});
        EXPECT_EQ(harness.router.provingCount(), std::size_t{0});
    }
}

// A desk refused for the name it dialled tells the operator which name that was.
TEST(SignalRouter, TheLogNamesTheServerARefusedProofWasFor) {
    Harness harness;
    const ConnectionId relayed = harness.open("824631908");
    harness.send(relayed,
                 harness.proof(relayed, "824631908", harness.keyOf("824631908"), {"relay.example", 80}));
    // The whole log is compared, so these are the only lines written, with the dialled name ahead
    // of the refusal. "#1" is the connection's number.
    EXPECT_EQ(
        harness.logLines,
        (std::vector<std::string>{"desk 824631908 on #1 dialled relay.example:80, not a name of this server",
                                  "desk 824631908 refused on #1: proof for another server"}));
}

TEST(SignalRouter, ASecondProofDropsTheRegisteredDesk) {
    Harness harness;
    const ConnectionId desk = harness.connect("824631908");
    harness.take(desk);
    // A correct proof over the same nonce. It is refused because the challenge has already been
    // answered, and the registration goes with the connection.
    harness.send(desk, harness.proof(desk, "824631908", harness.keyOf("824631908")));
    EXPECT_EQ(harness.closed[desk], std::make_pair(std::uint16_t{1008}, std::string("unexpected proof")));
    EXPECT_EQ(harness.router.onlineCount(), std::size_t{0});
    EXPECT_TRUE(harness.hasNothingFor(desk));
}

TEST(SignalRouter, ADeskThatDoesNotProveInTimeIsDropped) {
    EXPECT_EQ(RouterOptions{}.proofTimeout, 10s);
    Harness harness;
    const ConnectionId registered = harness.connect("111");
    // The clock moves before the second desk arrives, so its ten seconds are seen to run from its
    // own challenge and not from the start of the test.
    harness.advance(1s);
    const ConnectionId silent = harness.open("824631908");
    // The registered desk contributes no deadline, so the nearest one belongs to the silent desk.
    EXPECT_EQ(harness.router.nextDeadline(), harness.now + 10s);
    // One millisecond short of the timeout the connection is still open; at exactly ten seconds it
    // is closed.
    harness.advance(10s - 1ms);
    EXPECT_FALSE(harness.closed.contains(silent));
    harness.advance(1ms);
    EXPECT_EQ(harness.closed[silent], std::make_pair(std::uint16_t{1008}, std::string("proof timeout")));
    EXPECT_EQ(harness.router.provingCount(), std::size_t{0});
    EXPECT_FALSE(harness.router.nextDeadline());
    EXPECT_FALSE(harness.closed.contains(registered));
    EXPECT_EQ(harness.router.onlineCount(), std::size_t{1});
}

TEST(SignalRouter, AnIdUnseenForTheReleaseTimeGoesToTheNextKey) {
    Harness harness;
    harness.leave(harness.connect("824631908"));
    const DeskKey newcomer = *DeskKey::generate();
    // Shifts the wall clock for one attempt and then back, so both attempts are measured from the
    // same last-seen date.
    const auto claimAfter = [&](std::chrono::milliseconds away) {
        harness.wallNow += away;
        const ConnectionId connection = harness.open("824631908");
        harness.send(connection, harness.proof(connection, "824631908", newcomer));
        harness.wallNow -= away;
        return !harness.closed.contains(connection);
    };
    // The refused claim must not count as the ID being seen. Had it refreshed the date, the claim
    // below would come only one millisecond later and fail too.
    EXPECT_FALSE(claimAfter(std::chrono::days{180} - 1ms));
    EXPECT_TRUE(claimAfter(std::chrono::days{180}));
    EXPECT_EQ(harness.stored("824631908")->publicKey, newcomer.publicKey());
}

// The close for refusals that time can cure: a budget used up, bindings that cannot be stored, or
// an old ID still held during the grace after a start. A desk whose ID belongs to another key is
// closed with 1008 instead.
const std::pair<std::uint16_t, std::string> kTryAgainLater{4013, "try again later"};

// A fresh nine-digit ID for each registration of a flood.
std::string floodId(int index) {
    // For example, index 30 gives 300000030. The IDs keep nine digits for every index the tests
    // use.
    return std::to_string(300000000 + index);
}

// The attack: one host registers fresh IDs as fast as it can prove, binding each for good.
TEST(SignalRouter, OneSourceBindsAtMostThirtyNewIdsAnHour) {
    // Pins the shipped default, so that changing it fails here and the loop below is not left
    // testing another number.
    EXPECT_EQ(RouterOptions{}.newIdsPerAddressPerHour, std::size_t{30});
    // The shipped options are passed explicitly, because the harness's own default switches these
    // budgets off.
    Harness harness(RouterOptions{});
    for (int index = 0; index < 30; ++index) {
        const ConnectionId desk = harness.connect(floodId(index), "PC", "192.0.2.7");
        ASSERT_FALSE(harness.closed.contains(desk)) << index;
        // Leaving gives nothing back: the budget counts IDs newly bound, not desks online.
        harness.leave(desk);
    }
    // The same host from another address of its IPv4 mapping, and a fresh ID the server never saw.
    const ConnectionId over = harness.connect(floodId(30), "PC", "::ffff:192.0.2.7");
    EXPECT_EQ(harness.closed[over], kTryAgainLater);
    EXPECT_FALSE(harness.stored(floodId(30)));
    // Thirty connections came before, hence #31. The mapped address is logged in its IPv4 form,
    // under which it was counted.
    EXPECT_EQ(harness.logLines.back(),
              "desk " + floodId(30) +
                  " refused on #31: try again later (new Desk IDs from 192.0.2.7 used up "
                  "for this hour)");
    // Owners coming back never count, and other sources keep their own budget.
    const ConnectionId owner = harness.connect(floodId(0), "PC", "192.0.2.7");
    EXPECT_FALSE(harness.closed.contains(owner));
    const ConnectionId neighbour = harness.connect(floodId(31), "PC", "192.0.2.8");
    EXPECT_FALSE(harness.closed.contains(neighbour));
    // An hour after the first, one more fits.
    harness.advance(1h - 1ms);
    EXPECT_EQ(harness.closed[harness.connect(floodId(32), "PC", "192.0.2.7")], kTryAgainLater);
    harness.advance(1ms);
    EXPECT_FALSE(harness.closed.contains(harness.connect(floodId(33), "PC", "192.0.2.7")));
}

TEST(SignalRouter, AnIPv6SixtyFourSharesOneNewIdBudget) {
    RouterOptions options;
    options.newIdsPerAddressPerHour = 2;
    Harness harness(options);
    // This address and the next share their first four groups, 2001:db8:1:2, which make up the
    // /64. The last one tried differs in the fourth group and so has a budget of its own.
    EXPECT_FALSE(harness.closed.contains(harness.connect(floodId(0), "PC", "2001:db8:1:2::1")));
    EXPECT_FALSE(harness.closed.contains(harness.connect(floodId(1), "PC", "2001:db8:1:2:ffff::9")));
    EXPECT_EQ(harness.closed[harness.connect(floodId(2), "PC", "2001:db8:1:2::3")], kTryAgainLater);
    EXPECT_FALSE(harness.closed.contains(harness.connect(floodId(3), "PC", "2001:db8:1:3::1")));
}

TEST(SignalRouter, AtMostAThousandNewIdsAnHourInAll) {
    EXPECT_EQ(RouterOptions{}.newIdsPerHour, std::size_t{1000});
    Harness harness(RouterOptions{});
    int index = 0;
    // Spread over sources that each stay within their own budget.
    const auto fromSourceOf = [](int desk) {
        return "10.0." + std::to_string(desk / 25) + ".1";
    };
    for (; index < 1000; ++index) {
        const ConnectionId desk = harness.connect(floodId(index), "PC", fromSourceOf(index));
        ASSERT_FALSE(harness.closed.contains(desk)) << index;
        harness.leave(desk);
    }
    // This source has bound nothing yet, so only the total can refuse it. The loop has left index
    // at 1000.
    const ConnectionId over = harness.connect(floodId(index), "PC", "198.51.100.1");
    EXPECT_EQ(harness.closed[over], kTryAgainLater);
    EXPECT_EQ(harness.logLines.back(), "desk " + floodId(index) +
                                           " refused on #1001: try again later (new "
                                           "Desk IDs used up for this hour)");
    // An ID that is already bound comes back from an address it never used. It is not new, so the
    // full total does not stop it.
    EXPECT_FALSE(harness.closed.contains(harness.connect(floodId(0), "PC", "198.51.100.1")));
    harness.advance(1h);
    EXPECT_FALSE(harness.closed.contains(harness.connect(floodId(index + 1), "PC", "198.51.100.1")));
}

TEST(SignalRouter, NewIdBudgetsOfZeroAreNoLimits) {
    Harness harness;
    // 1,100 fresh IDs from one address exceed both shipped limits, thirty for an address and a
    // thousand in all.
    for (int index = 0; index < 1100; ++index) {
        ASSERT_FALSE(harness.closed.contains(harness.connect(floodId(index), "PC", "192.0.2.7"))) << index;
    }
    // A limit that is off keeps no counts either, so the table of sources cannot grow.
    EXPECT_EQ(harness.router.newIdSourcesKept(), std::size_t{0});
}

// 1,000 sources bind one ID each and leave: after an hour and its sweep none is kept.
TEST(SignalRouter, TheNewIdCountsOfQuietSourcesAreSwept) {
    // Only the total is switched off. The limit per address keeps its default, and it is the one
    // whose counts are swept here.
    Harness harness(RouterOptions{.newIdsPerHour = 0});
    for (int index = 0; index < 1000; ++index) {
        harness.leave(harness.connect(
            floodId(index), "PC", "10.1." + std::to_string(index / 250) + "." + std::to_string(index % 250)));
    }
    EXPECT_EQ(harness.router.newIdSourcesKept(), std::size_t{1000});
    harness.advance(1h - 1ms);
    EXPECT_EQ(harness.router.newIdSourcesKept(), std::size_t{1000});
    harness.advance(1ms);
    EXPECT_EQ(harness.router.newIdSourcesKept(), std::size_t{0});
    // The last sweep leaves nothing to wait for, so the router asks for no further wake-up.
    EXPECT_FALSE(harness.router.nextDeadline());
}

// The attack: a full disk, and desks told they are registered under bindings that are lost.
TEST(SignalRouter, WhileTheStoreFailsOnlyOwnersRegister) {
    Harness harness;
    // Bound while the store still works, which makes this desk an owner in what follows.
    harness.leave(harness.connect("100000001"));
    harness.bindings.setFailing(true);
    // Its proof is good, but a fresh ID needs a new binding, and a desk is not told it is
    // registered when that binding could not be saved.
    const ConnectionId fresh = harness.connect("100000002");
    EXPECT_EQ(harness.closed[fresh], kTryAgainLater);
    EXPECT_EQ(harness.logLines.back(),
              "desk 100000002 refused on #2: try again later (desk bindings cannot be stored)");
    EXPECT_FALSE(harness.stored("100000002"));
    // The binding of this desk is already stored, so it may register even though nothing can be
    // written now.
    const ConnectionId owner = harness.connect("100000001");
    EXPECT_FALSE(harness.closed.contains(owner));
    EXPECT_EQ(typeOf(harness.take(owner)), "registered");
    harness.bindings.setFailing(false);
    // The same ID and key succeed once the store works again, so the refused attempt left nothing
    // behind that stands in the way.
    EXPECT_FALSE(harness.closed.contains(harness.connect("100000002")));
}

// A router as the server starts it: releases held for the grace, stamps every hour.
class StartedRouter : public testing::Test {
protected:
    // The grace, the hourly stamps and the daily releases in the tests below are measured from
    // this moment. Tests on a plain Harness do not call start().
    StartedRouter() { harness.router.start(harness.now); }
    Harness harness;
};

// The attack: the server crashed while a desk was online for a long time, its last seen on disk
// the day it registered. The desk is stamped hourly, and gets ten minutes to come back.
TEST_F(StartedRouter, OnlineDesksAreStampedEveryHour) {
    EXPECT_EQ(kelvor::signal::DeskRegistry::kStampInterval, 1h);
    const ConnectionId desk = harness.connect("100000001");
    const auto registeredAt = harness.wallNow;
    harness.leave(harness.connect("100000002"));
    const auto leftAt = harness.wallNow;
    // A stamp falls due by the router's clock but takes its date from the wall clock, so both have
    // to move. The wall clock goes the full hour first, so a stamp made too early would show in
    // the next check.
    harness.wallNow += 1h;
    harness.advance(1h - 1ms);
    EXPECT_EQ(harness.stored("100000001")->lastSeen, registeredAt);
    harness.advance(1ms);
    EXPECT_EQ(harness.stored("100000001")->lastSeen, registeredAt + 1h);
    // A desk that has left keeps the date it left with, which is what lets its ID be released in
    // the end.
    EXPECT_EQ(harness.stored("100000002")->lastSeen, leftAt);
    harness.wallNow += 1h;
    harness.advance(1h);
    // The second hour stamps again, so the stamps repeat and are not a single event after the
    // start.
    EXPECT_EQ(harness.stored("100000001")->lastSeen, registeredAt + 2h);
    EXPECT_FALSE(harness.closed.contains(desk));
}

TEST_F(StartedRouter, NothingIsReleasedInTheFirstTenMinutes) {
    EXPECT_EQ(kelvor::signal::DeskRegistry::kReleaseGrace, 10min);
    // One day more than the 180 after which an ID may go to another key, so both IDs are due for
    // release as soon as releases begin.
    const auto unseenSince = harness.wallNow - std::chrono::days{181};
    // Written straight into the store, as if an earlier run of the server had left it there.
    harness.bindings.save({"100000001", "old key", unseenSince, unseenSince});
    harness.bindings.save({"100000002", "old key", unseenSince, unseenSince});
    harness.advance(10min - 1ms);
    EXPECT_TRUE(harness.stored("100000002"));
    // Another key is asked to wait, not told the ID is taken: it is free if its owner stays away.
    const ConnectionId early = harness.connect("100000001");
    EXPECT_EQ(harness.closed[early], kTryAgainLater);
    // Being asked to wait changes nothing: the old key still holds the ID until the grace ends.
    EXPECT_EQ(harness.stored("100000001")->publicKey, "old key");
    // Ten minutes after the start, the sweep releases both IDs without any desk asking for them.
    harness.advance(1ms);
    EXPECT_FALSE(harness.stored("100000002"));
    EXPECT_FALSE(harness.stored("100000001"));
    EXPECT_FALSE(harness.closed.contains(harness.connect("100000001")));
}

TEST_F(StartedRouter, UnseenIdsAreReleasedDailyAfterTheGrace) {
    EXPECT_EQ(kelvor::signal::DeskRegistry::kReleaseInterval, 24h);
    // Takes the router past its grace and its first release, before the binding below exists.
    harness.advance(10min);
    // Goes unseen for the release time a little after the first release.
    const auto lastSeen = harness.wallNow - std::chrono::days{180} + 1h;
    harness.bindings.save({"100000001", "old key", lastSeen, lastSeen});
    harness.wallNow += 2h;
    harness.advance(24h - 1ms);
    // Already due by the wall clock, but it stays in the store until the next release, 24 hours
    // after the first.
    EXPECT_TRUE(harness.stored("100000001"));
    harness.advance(1ms);
    EXPECT_FALSE(harness.stored("100000001"));
}

TEST(SignalRouter, CallSetUpNamesTheRegisteredDesksAndTheirKeys) {
    Harness harness;
    const ConnectionId caller = harness.connect("111", "Caller PC");
    const ConnectionId callee = harness.connect("222", "Callee PC");
    harness.take(caller);
    harness.take(callee);
    // callerDeskId and callerName are claims the router does not pass on. The callee is shown 111
    // and "Caller PC", as the caller registered them.
    harness.send(caller, {{"type", "call-request"},
                          {"targetDeskId", "222"},
                          {"callerDeskId", "666"},
                          {"callerName", "Forged"},
                          {"protocol", "SFTP File Transfer"}});
    EXPECT_EQ(harness.inbox[caller].front(),
              R"({"type":"calling","sessionId":"session-1","targetDeskId":"222","targetName":"Callee PC"})");
    // With the key the caller proved, for the callee to check the caller's media by.
    EXPECT_EQ(
        harness.inbox[callee].front(),
        R"({"type":"incoming-call","sessionId":"session-1","callerDeskId":"111","callerName":"Caller PC",)"
        R"("protocol":"SFTP File Transfer","peerPublicKey":")" +
            toBase64(harness.keyOf("111").publicKey()) + R"("})");
    // And the callee's to the caller once it accepts, whatever the acceptance itself says.
    harness.send(callee, {{"type", "call-accepted"},
                          {"sessionId", "session-1"},
                          {"peerPublicKey", toBase64(harness.keyOf("333").publicKey())}});
    // The "calling" message was read but not taken, so the acceptance is the last message and not
    // the first.
    EXPECT_EQ(harness.inbox[caller].back(),
              R"({"type":"call-accepted","sessionId":"session-1","peerPublicKey":")" +
                  toBase64(harness.keyOf("222").publicKey()) + R"("})");
}

// Only the three kinds of access reach the callee, after cleaning; anything else is the caller's
// error and the callee hears nothing.
TEST(SignalRouter, ProtocolIsCleanedDefaultedOrRefused) {
    // Stays empty and marks the rows in which the request must be refused.
    const std::string refused;
    // Cleaning removes characters but does not put a space back. "Remote Desktop" survives the
    // loss of its override character, while "SSH" and "Terminal" split by a line break no longer
    // match a known kind. Upper and lower case must match as well.
    const std::pair<const char*, std::pair<Json, std::string>> cases[] = {
        {"missing", {Json(), "Remote Desktop"}},
        {"not a string", {Json(3), "Remote Desktop"}},
        {"empty", {Json(""), "Remote Desktop"}},
        {"each kind", {Json("SSH Terminal"), "SSH Terminal"}},
        {"control characters", {Json("SSH Terminal\u0007"), "SSH Terminal"}},
        {"right-to-left override", {Json("Remote \u202EDesktop"), "Remote Desktop"}},
        {"control character inside a word", {Json("SSH\nTerminal"), refused}},
        {"too long", {Json(std::string(100, 'p')), refused}},
        {"unknown", {Json("Telnet"), refused}},
        {"other case", {Json("remote desktop"), refused}},
    };
    for (const auto& [name, protocolAndExpected] : cases) {
        SCOPED_TRACE(name);
        const auto& [protocol, expected] = protocolAndExpected;
        Harness harness;
        const ConnectionId caller = harness.connect("111");
        const ConnectionId callee = harness.connect("222");
        harness.take(caller);
        harness.take(callee);
        Json request{{"type", "call-request"}, {"targetDeskId", "222"}};
        // A null in the table means that the member is left out of the request altogether.
        if (!protocol.is_null()) {
            request["protocol"] = protocol;
        }
        harness.send(caller, request);
        const Json answer = harness.take(caller);
        if (expected.empty()) {
            EXPECT_EQ(answer.value("type", ""), "call-error");
            EXPECT_EQ(answer.value("message", ""),
                      "Unknown kind of access. Choose Remote Desktop, SSH Terminal or SFTP File Transfer.");
            EXPECT_TRUE(harness.hasNothingFor(callee));
        } else {
            EXPECT_EQ(answer.value("type", ""), "calling");
            EXPECT_EQ(harness.take(callee).value("protocol", ""), expected);
        }
    }
}

// Who may say what about a session, in which state, and what the parties receive.
enum class Stage { Ringing, Live, Cancelled };

// One message sent into a call that has reached a given stage, with what each party must then
// receive.
struct SessionCase {
    const char* name;
    Stage stage;
    std::string sender;
    std::string type;
    // The type of the message that must arrive, here and in the next field, with "" for none. A
    // row with both empty also expects the router to count one dropped message.
    std::string atCaller;
    std::string atCallee;
    std::size_t sessionsAfter;
};

// Only the callee may answer, and only while the call rings. Offers, candidates and the like pass
// only between the two parties of a live call. An answer to a cancelled call is met with another
// "hangup" to the callee, so it does not count as dropped.
const SessionCase kSessionCases[] = {
    {"callee accepts", Stage::Ringing, "callee", "call-accepted", "call-accepted", "", 1},
    {"callee rejects", Stage::Ringing, "callee", "call-rejected", "call-rejected", "", 0},
    {"caller accepts own call", Stage::Ringing, "caller", "call-accepted", "", "", 1},
    {"stranger accepts", Stage::Ringing, "stranger", "call-accepted", "", "", 1},
    {"stranger rejects", Stage::Ringing, "stranger", "call-rejected", "", "", 1},
    {"accept after accept", Stage::Live, "callee", "call-accepted", "", "", 1},
    {"reject after accept", Stage::Live, "callee", "call-rejected", "", "", 1},
    {"accept after the caller cancelled", Stage::Cancelled, "callee", "call-accepted", "", "hangup", 0},
    {"reject after the caller cancelled", Stage::Cancelled, "callee", "call-rejected", "", "hangup", 0},
    {"caller cancels ringing", Stage::Ringing, "caller", "hangup", "", "hangup", 0},
    {"callee hangs up live", Stage::Live, "callee", "hangup", "hangup", "", 0},
    {"stranger hangs up", Stage::Live, "stranger", "hangup", "", "", 1},
    {"offer while ringing", Stage::Ringing, "caller", "offer", "", "", 1},
    {"offer when live", Stage::Live, "caller", "offer", "", "offer", 1},
    {"candidate from callee", Stage::Live, "callee", "candidate", "candidate", "", 1},
    {"input from stranger", Stage::Live, "stranger", "input", "", "", 1},
    {"unknown type from a party", Stage::Live, "caller", "status", "", "", 1},
};

TEST(SignalRouter, SessionMessages) {
    for (const SessionCase& c : kSessionCases) {
        SCOPED_TRACE(c.name);
        Harness harness;
        std::map<std::string, ConnectionId> desks{{"caller", harness.connect("111")},
                                                  {"callee", harness.connect("222")},
                                                  {"stranger", harness.connect("333")}};
        for (const auto& [role, connection] : desks) {
            harness.take(connection);
        }
        // The set-up from here to the stage wanted takes each message it causes, so the inboxes
        // are empty when the message under test is sent.
        const std::string sessionId = harness.placeCall(desks["caller"], "222");
        harness.take(desks["callee"]);
        if (c.stage == Stage::Live) {
            harness.send(desks["callee"], withSession("call-accepted", sessionId));
            harness.take(desks["caller"]);
        } else if (c.stage == Stage::Cancelled) {
            harness.send(desks["caller"], withSession("hangup", sessionId));
            harness.take(desks["callee"]);
        }
        const auto droppedBefore = harness.router.droppedMessages();
        harness.send(desks[c.sender], withSession(c.type, sessionId));

        const Json callerGot = harness.take(desks["caller"]);
        const Json calleeGot = harness.take(desks["callee"]);
        EXPECT_EQ(typeOf(callerGot), c.atCaller);
        EXPECT_EQ(typeOf(calleeGot), c.atCallee);
        for (const Json& got : {callerGot, calleeGot}) {
            if (!got.empty()) {
                EXPECT_EQ(got.value("sessionId", ""), sessionId);
            }
        }
        // Even when the stranger is the sender it gets no answer, so it cannot learn from one
        // whether the session exists.
        EXPECT_TRUE(harness.hasNothingFor(desks["stranger"]));
        EXPECT_EQ(harness.router.sessionCount(), c.sessionsAfter);
        // A message that reaches neither party counts once. "offer while ringing" adds 1, and
        // "offer when live" adds 0.
        EXPECT_EQ(harness.router.droppedMessages() - droppedBefore,
                  std::uint64_t(c.atCaller.empty() && c.atCallee.empty() ? 1 : 0));
    }
}

TEST(SignalRouter, RejectionCarriesItsReason) {
    // A reason that is missing and one that is empty both become the same default text, so the
    // caller has something to show either way.
    const std::pair<const char*, std::pair<Json, std::string>> cases[] = {
        {"given", {Json("Busy right now"), "Busy right now"}},
        {"missing", {Json(), "Declined by remote user"}},
        {"empty", {Json(""), "Declined by remote user"}},
    };
    for (const auto& [name, reasonAndExpected] : cases) {
        SCOPED_TRACE(name);
        const auto& [reason, expected] = reasonAndExpected;
        Harness harness;
        const ConnectionId caller = harness.connect("111");
        const ConnectionId callee = harness.connect("222");
        harness.take(caller);
        const std::string sessionId = harness.placeCall(caller, "222");
        Json rejection = withSession("call-rejected", sessionId);
        if (!reason.is_null()) {
            rejection["reason"] = reason;
        }
        harness.send(callee, rejection);
        EXPECT_EQ(harness.take(caller).value("reason", ""), expected);
    }
}

TEST(SignalRouter, RelayKeepsTheFrameByteForByte) {
    Harness harness;
    const ConnectionId caller = harness.connect("111");
    const ConnectionId callee = harness.connect("222");
    harness.take(caller);
    const std::string sessionId = harness.placeCall(caller, "222");
    harness.send(callee, withSession("call-accepted", sessionId));
    harness.inbox.clear();
    // Parsing and writing this frame again would change it: the spaces would go, the members would
    // be sorted and 1.50 would become 1.5.
    const std::string frame = "{ \"sessionId\" : \"" + sessionId + "\", \"type\":\"offer\",\"n\":1.50}";
    harness.sendText(caller, frame);
    EXPECT_EQ(harness.inbox[callee], std::vector<std::string>{frame});
}

TEST(SignalRouter, UnansweredCallsExpireAtTheRingTimeout) {
    // Without the limits per address, whose sweep would be the next deadline.
    Harness harness(RouterOptions{.ringTimeout = 5s,
                                  .callRequestsPerMinute = 20,
                                  .maxSessionsPerDesk = 16,
                                  .incomingCallsPerAddressPerMinute = 0,
                                  .callRequestsPerAddressPerMinute = 0,
                                  .newIdsPerAddressPerHour = 0,
                                  .newIdsPerHour = 0});
    const ConnectionId caller = harness.connect("111");
    const ConnectionId callee = harness.connect("222");
    const ConnectionId other = harness.connect("333");
    harness.take(caller);
    harness.take(callee);
    harness.take(other);
    const std::string ringing = harness.placeCall(caller, "222");
    harness.take(callee);
    // The call that has just started to ring sets the next deadline, five seconds ahead.
    EXPECT_EQ(harness.router.nextDeadline(), harness.now + 5s);
    // The second call starts one second later, so the two would run out at different times.
    harness.advance(1s);
    const std::string answered = harness.placeCall(other, "222");
    harness.take(callee);
    harness.send(callee, withSession("call-accepted", answered));
    harness.take(other);

    // Together with the second above this makes 4,999 ms since the first call, one short of its
    // timeout.
    harness.advance(3999ms);
    EXPECT_TRUE(harness.hasNothingFor(caller));
    harness.advance(1ms);
    EXPECT_EQ(
        harness.take(caller),
        Json({{"type", "call-error"}, {"message", "No answer from desk 222."}, {"sessionId", ringing}}));
    EXPECT_EQ(harness.take(callee), withSession("hangup", ringing));
    // A callee that missed the hang-up and answers late is told again.
    harness.send(callee, withSession("call-accepted", ringing));
    EXPECT_EQ(harness.take(callee), withSession("hangup", ringing));
    EXPECT_TRUE(harness.hasNothingFor(caller));
    // Well past the five seconds of the second call as well. Having been accepted, it no longer
    // has a ring timeout and stays open.
    harness.advance(10s);
    EXPECT_TRUE(harness.hasNothingFor(other));
    EXPECT_TRUE(harness.hasNothingFor(callee));
    EXPECT_EQ(harness.router.sessionCount(), std::size_t{1});
    // Only a ringing call sets a deadline here, and the one session left is live.
    EXPECT_FALSE(harness.router.nextDeadline());
}

TEST(SignalRouter, ADeskThatLeavesEndsEachOfItsSessions) {
    Harness harness;
    const ConnectionId leaving = harness.connect("111");
    const ConnectionId live = harness.connect("222");
    const ConnectionId ringing = harness.connect("333");
    const ConnectionId bystander = harness.connect("444");
    // The leaving desk is the caller of this live session and the callee of the ringing one below.
    // The third session has no part of it and must survive.
    const std::string liveSession = harness.placeCall(leaving, "222");
    harness.send(live, withSession("call-accepted", liveSession));
    const std::string ringingSession = harness.placeCall(ringing, "111");
    const std::string otherSession = harness.placeCall(bystander, "222");
    harness.inbox.clear();

    harness.leave(leaving);
    EXPECT_EQ(harness.take(live), withSession("peer-left", liveSession));
    EXPECT_EQ(harness.take(ringing), withSession("peer-left", ringingSession));
    // This desk is also being called by 444, but hears only about the session it shared with the
    // desk that left.
    EXPECT_TRUE(harness.hasNothingFor(live));
    EXPECT_TRUE(harness.hasNothingFor(bystander));
    EXPECT_EQ(harness.router.sessionCount(), std::size_t{1});
    EXPECT_EQ(harness.router.onlineCount(), std::size_t{3});
    harness.send(live, withSession("call-accepted", otherSession));
    EXPECT_EQ(typeOf(harness.take(bystander)), "call-accepted");
}

TEST(SignalRouter, AnAnswerForASessionItNeverHadGetsHangup) {
    for (const char* type : {"call-accepted", "call-rejected"}) {
        SCOPED_TRACE(type);
        Harness harness;
        const ConnectionId desk = harness.connect("111");
        harness.take(desk);
        // Leaves only what the late answer writes for the comparison below.
        harness.logLines.clear();
        harness.send(desk, withSession(type, "gone"));
        // The answer comes back as a "hangup" with the same sessionId, so the desk can tell which
        // call is over.
        EXPECT_EQ(harness.take(desk), withSession("hangup", "gone"));
        EXPECT_TRUE(harness.hasNothingFor(desk));
        EXPECT_EQ(harness.logLines,
                  std::vector<std::string>{"answer from desk 111 to a call that has ended: hangup sent"});
        EXPECT_EQ(harness.router.sessionCount(), std::size_t{0});
    }
}

TEST(SignalRouter, CallRequestsAreLimitedPerDeskPerMinute) {
    Harness harness(RouterOptions{.ringTimeout = 60s, .callRequestsPerMinute = 3, .maxSessionsPerDesk = 16});
    const ConnectionId caller = harness.connect("111");
    const ConnectionId other = harness.connect("222");
    harness.take(caller);
    harness.take(other);
    // The target is not online, so each request ends at once in an error and no open sessions
    // build up. Such failed requests still use up the allowance.
    const Json request{{"type", "call-request"}, {"targetDeskId", "999"}};
    for (int index = 0; index < 3; ++index) {
        harness.send(caller, request);
        EXPECT_EQ(harness.take(caller).value("message", ""), "Desk 999 is not online.");
        // Puts the requests at 0, 10 and 20 seconds and leaves the clock at 30.
        harness.now += 10s;
    }
    harness.send(caller, request);
    EXPECT_EQ(harness.take(caller).value("message", ""), "Too many call requests. Try again in a minute.");
    // Another desk has its own allowance.
    harness.send(other, request);
    EXPECT_EQ(harness.take(other).value("message", ""), "Desk 999 is not online.");
    // A minute after the first request one more is allowed, and only one.
    harness.now += 30s;
    harness.send(caller, request);
    EXPECT_EQ(harness.take(caller).value("message", ""), "Desk 999 is not online.");
    harness.send(caller, request);
    EXPECT_EQ(harness.take(caller).value("message", ""), "Too many call requests. Try again in a minute.");
}

TEST(SignalRouter, OpenSessionsPerDeskAreLimited) {
    Harness harness(RouterOptions{.ringTimeout = 60s, .callRequestsPerMinute = 20, .maxSessionsPerDesk = 2});
    const ConnectionId caller = harness.connect("111");
    harness.connect("222");
    const ConnectionId third = harness.connect("333");
    harness.take(caller);
    harness.take(third);
    EXPECT_FALSE(harness.placeCall(caller, "222").empty());
    // Two calls between the same two desks are two sessions, so both desks are now at their limit
    // of two.
    EXPECT_FALSE(harness.placeCall(caller, "222").empty());
    // The same limit gives two messages. A caller that is full is told so, while a callee that is
    // full, as in the next request, is reported to the caller as busy.
    harness.send(caller, {{"type", "call-request"}, {"targetDeskId", "333"}});
    EXPECT_EQ(harness.take(caller).value("message", ""), "Too many open sessions.");
    harness.send(third, {{"type", "call-request"}, {"targetDeskId", "222"}});
    EXPECT_EQ(harness.take(third).value("message", ""), "Desk 222 is busy.");
    EXPECT_EQ(harness.router.sessionCount(), std::size_t{2});
}

// A flood from fresh Desk IDs: each caller registers anew, so only the limits per callee and per
// address hold it. Each caller comes from its own address unless the row says otherwise.
class CallFlood : public testing::Test {
protected:
    // The IDs of fresh callers start at 100000001, and no test makes enough of them to reach this
    // one.
    static constexpr const char* kVictim = "500000000";

    CallFlood() {
        victim = harness.connect(kVictim);
        harness.take(victim);
    }
    // A caller under a Desk ID never seen before; its "calling" or "call-error" is left for take().
    ConnectionId freshCaller(const std::string& address = {}) {
        // The count runs on through the whole test, so each caller has a new ID and with it an
        // unused allowance per desk. What is left to refuse it are the limits on the callee and on
        // the address.
        ++m_callers;
        const ConnectionId caller =
            harness.connect(std::to_string(100000000 + m_callers), "PC",
                            address.empty() ? "10.0.0." + std::to_string(m_callers) : address);
        // Takes "registered", so that call() finds its own answer at the front of the inbox.
        harness.take(caller);
        return caller;
    }
    // The caller's answer to a call request: its type, and the message of an error.
    std::string call(ConnectionId caller, const std::string& target = kVictim) {
        harness.send(caller, {{"type", "call-request"}, {"targetDeskId", target}});
        const Json answer = harness.take(caller);
        // A refusal gives its message and a call that rings gives "calling", so one comparison
        // covers both outcomes. No answer at all would give an empty string.
        return answer.value("type", "") == "call-error" ? answer.value("message", "")
                                                        : answer.value("type", "");
    }
    std::size_t promptsAtVictim() {
        std::size_t prompts = 0;
        // Empties the inbox, so a second count covers only what arrived since the first. Other
        // messages, such as "peer-left", are thrown away without being counted.
        for (Json message = harness.take(victim); !message.empty(); message = harness.take(victim)) {
            prompts += message.value("type", "") == "incoming-call" ? 1 : 0;
        }
        return prompts;
    }

    Harness harness;
    ConnectionId victim = 0;

private:
    int m_callers = 0;
};

TEST_F(CallFlood, AtMostTenCallsRingAtOneDesk) {
    std::vector<ConnectionId> callers;
    // Each call comes from another desk and address, and none of them is answered or ended, so all
    // ten ring at the same time.
    for (int index = 0; index < 10; ++index) {
        callers.push_back(freshCaller());
        EXPECT_EQ(call(callers.back()), "calling") << index;
    }
    EXPECT_EQ(promptsAtVictim(), std::size_t{10});
    const ConnectionId eleventh = freshCaller();
    EXPECT_EQ(call(eleventh), "Desk 500000000 is receiving too many calls. Try again later.");
    // The refused call is answered to its caller alone, and the victim sees no prompt for it.
    EXPECT_EQ(promptsAtVictim(), std::size_t{0});
    // A call the victim has taken no longer rings.
    harness.send(victim, {{"type", "call-accepted"}, {"sessionId", "session-1"}});
    // Accepting the first call, session-1, leaves nine ringing, so this one fits as the tenth and
    // the next is refused again.
    EXPECT_EQ(call(eleventh), "calling");
    EXPECT_EQ(call(freshCaller()), "Desk 500000000 is receiving too many calls. Try again later.");
}

TEST_F(CallFlood, AtMostThirtyCallsRingAtOneDeskInAMinute) {
    for (int index = 0; index < 30; ++index) {
        const ConnectionId caller = freshCaller();
        EXPECT_EQ(call(caller), "calling") << index;
        // Ends the call, which keeps the limit of ten ringing at once out of the way. The calls
        // then lie at seconds 0 to 29.
        harness.leave(caller);
        harness.now += 1s;
    }
    EXPECT_EQ(promptsAtVictim(), std::size_t{30});
    EXPECT_EQ(call(freshCaller()), "Desk 500000000 is receiving too many calls. Try again later.");
    EXPECT_EQ(promptsAtVictim(), std::size_t{0});
    // Another desk is called as usual.
    const ConnectionId other = harness.connect("600000000");
    harness.take(other);
    EXPECT_EQ(call(freshCaller(), "600000000"), "calling");
    // A minute after the first call, one more rings.
    harness.now += 30s;
    // At 60 seconds only the call made at second 0 has dropped out. This call brings the count
    // back to thirty, so the next is refused.
    EXPECT_EQ(call(freshCaller()), "calling");
    EXPECT_EQ(call(freshCaller()), "Desk 500000000 is receiving too many calls. Try again later.");
}

TEST_F(CallFlood, OneAddressMakesAtMostSixtyCallRequestsAMinute) {
    // Each desk calls once, at desks that are not online, so that only the address's allowance counts.
    for (int index = 0; index < 60; ++index) {
        EXPECT_EQ(call(freshCaller("192.0.2.7"), "999"), "Desk 999 is not online.") << index;
        // Sixty requests half a second apart take thirty seconds, so all of them lie within one
        // minute.
        harness.now += 500ms;
    }
    const std::string refusal = "Too many call requests from your address. Try again in a minute.";
    EXPECT_EQ(call(freshCaller("192.0.2.7")), refusal);
    EXPECT_EQ(promptsAtVictim(), std::size_t{0});
    EXPECT_EQ(call(freshCaller("192.0.2.8")), "calling");
    // Brings the clock to 60 seconds, when the request made at 0 drops out and the one made at
    // half a second still counts. That is room for exactly one more.
    harness.now += 30s;
    EXPECT_EQ(call(freshCaller("192.0.2.7")), "calling");
    EXPECT_EQ(call(freshCaller("192.0.2.7")), refusal);
}

// Desks behind one address, each within its own limits, take turns calling a victim: together they
// use up the address's share of the victim's allowance and no more, so everybody else still rings.
TEST_F(CallFlood, OneAddressUsesOnlyItsShareOfTheCallsAtADesk) {
    EXPECT_EQ(RouterOptions{}.incomingCallsPerAddressPerMinute, std::size_t{10});
    for (int index = 0; index < 10; ++index) {
        const ConnectionId attacker = freshCaller("192.0.2.7");
        EXPECT_EQ(call(attacker), "calling") << index;
        // Leaving ends the ringing but does not give the address its share back.
        harness.leave(attacker);
        harness.now += 1s;
    }
    const std::string refusal = "Desk 500000000 is receiving too many calls. Try again later.";
    EXPECT_EQ(call(freshCaller("192.0.2.7")), refusal);
    // The victim has taken ten of its thirty calls for the minute, so a caller from elsewhere
    // still gets through.
    EXPECT_EQ(call(freshCaller("198.51.100.1")), "calling");
    // The share is per callee: the same address still reaches another desk.
    const ConnectionId other = harness.connect("600000000");
    harness.take(other);
    EXPECT_EQ(call(freshCaller("192.0.2.7"), "600000000"), "calling");
    // A minute after its first call the address may ring the victim once more.
    harness.now += 50s;
    EXPECT_EQ(call(freshCaller("192.0.2.7")), "calling");
    EXPECT_EQ(call(freshCaller("192.0.2.7")), refusal);
    EXPECT_EQ(promptsAtVictim(), std::size_t{12});
}

// Every address of one IPv6 /64 belongs to one host, and a dual-stack listener sees IPv4 callers
// as mapped addresses: either way the second address finds the first one's allowances used up.
TEST_F(CallFlood, AnIPv6SixtyFourOrAMappedIPv4AddressIsOneAddress) {
    const struct {
        const char* first;
        const char* second;
        bool oneAddress;
    } rows[] = {
        {"2001:db8:1:2::1", "2001:db8:1:2:ffff:ffff:ffff:fffe", true},
        {"192.0.2.7", "::ffff:192.0.2.7", true},
        {"2001:db8:5:6::1", "2001:db8:5:7::1", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.second);
        // The share of the victim's calls, then the requests of a minute.
        for (int index = 0; index < 10; ++index) {
            const ConnectionId caller = freshCaller(row.first);
            EXPECT_EQ(call(caller), "calling") << index;
            // Keeps the limit on ringing calls from being the one that refuses the second address.
            harness.leave(caller);
        }
        EXPECT_EQ(
            call(freshCaller(row.second)),
            row.oneAddress ? "Desk 500000000 is receiving too many calls. Try again later." : "calling");
        // With the ten calls above these make the sixty requests an address may send in a minute.
        // The clock does not move within a row, so all of them count together.
        for (int index = 0; index < 50; ++index) {
            call(freshCaller(row.first), "999");
        }
        EXPECT_EQ(call(freshCaller(row.second), "999"),
                  row.oneAddress ? "Too many call requests from your address. Try again in a minute."
                                 : "Desk 999 is not online.");
        // The rows share one router and one victim. More than a minute has to pass, or the next
        // row would start with the victim's allowance partly used.
        harness.now += 61s;
        harness.inbox.clear();
    }
}

// Desks that call once from an address each and leave, over most of a minute: as the ring clock
// wakes, what their addresses used is dropped once it is a minute old, and after two minutes
// nothing of them is kept.
TEST_F(CallFlood, TheCountsOfAddressesThatCalledAndLeftAreSwept) {
    const auto start = harness.now;
    for (int index = 0; index < 1000; ++index) {
        const std::string address = "10.1." + std::to_string(index / 256) + "." + std::to_string(index % 256);
        const ConnectionId caller = freshCaller(address);
        // A few of them ring the victim, who stays online.
        EXPECT_EQ(call(caller, index % 100 == 0 ? kVictim : "999"),
                  index % 100 == 0 ? "calling" : "Desk 999 is not online.");
        harness.leave(caller);
        // Spreads the calls over 50 seconds. now is moved directly, without expire(), so nothing
        // has been swept when the loop ends.
        harness.now += 50ms;
    }
    // One count for each of the thousand addresses that sent a request, and one more for each of
    // the ten whose call reached the victim.
    EXPECT_EQ(harness.router.callSourcesKept(), std::size_t{1000 + 10});
    // Wakes the router at each deadline it names, as a timer would, and stops exactly at the end
    // given. It relies on expire() clearing what is due: a deadline that stayed in the past would
    // keep the loop going.
    const auto runClockUntil = [&](SignalRouter::TimePoint end) {
        while (const auto next = harness.router.nextDeadline()) {
            if (*next > end) {
                break;
            }
            // Rounded up, because advance() takes whole milliseconds and rounding down could stop
            // just short of the deadline.
            harness.advance(std::chrono::ceil<std::chrono::milliseconds>(*next - harness.now));
        }
        harness.advance(std::chrono::ceil<std::chrono::milliseconds>(end - harness.now));
    };
    // A minute after the first call the oldest counts are gone, while those of the last calls,
    // made at about 50 seconds, remain.
    runClockUntil(start + 60s);
    EXPECT_GT(harness.router.callSourcesKept(), std::size_t{0});
    EXPECT_LT(harness.router.callSourcesKept(), std::size_t{1000 + 10});
    runClockUntil(start + 2min);
    EXPECT_EQ(harness.router.callSourcesKept(), std::size_t{0});
    // With nothing left to sweep the clock sleeps.
    EXPECT_FALSE(harness.router.nextDeadline());
    EXPECT_EQ(harness.router.onlineCount(), std::size_t{1});
}

TEST(SignalRouter, CallLimitsOfZeroAreNoLimits) {
    Harness harness(RouterOptions{.ringTimeout = 60s,
                                  .callRequestsPerMinute = 0,
                                  .maxSessionsPerDesk = 1000,
                                  .maxRingingPerDesk = 0,
                                  .incomingCallsPerMinute = 0,
                                  .incomingCallsPerAddressPerMinute = 0,
                                  .callRequestsPerAddressPerMinute = 0});
    const ConnectionId callee = harness.connect("222");
    const ConnectionId caller = harness.connect("111");
    harness.take(callee);
    harness.take(caller);
    // 200 calls from one address ring at one desk without the clock moving, far above the shipped
    // limits of 10, 30 and 60. maxSessionsPerDesk is not zero in this test, and its 1000 leaves
    // room for them.
    for (int index = 0; index < 200; ++index) {
        EXPECT_FALSE(harness.placeCall(caller, "222").empty()) << index;
    }
}

TEST(SignalRouter, RefusalsAreLoggedOnceAMinutePerDeskWithACount) {
    Harness harness(RouterOptions{.ringTimeout = 60s,
                                  .callRequestsPerMinute = 0,
                                  .maxSessionsPerDesk = 16,
                                  .maxRingingPerDesk = 10,
                                  .incomingCallsPerMinute = 30,
                                  .callRequestsPerAddressPerMinute = 0});
    const ConnectionId flooder = harness.connect("111");
    const ConnectionId other = harness.connect("222");
    // Returns the lines about refused calls written since the last use, and clears the whole log
    // so that the next use starts afresh.
    const auto refusalLines = [&] {
        std::vector<std::string> lines;
        std::copy_if(harness.logLines.begin(), harness.logLines.end(), std::back_inserter(lines),
                     [](const std::string& line) { return line.starts_with("call from"); });
        harness.logLines.clear();
        return lines;
    };
    const Json request{{"type", "call-request"}, {"targetDeskId", "999"}};
    // The first refusal is logged at once, and the other 2,133 are only counted.
    for (int index = 0; index < 2134; ++index) {
        harness.send(flooder, request);
    }
    harness.send(other, request);
    EXPECT_EQ(refusalLines(), (std::vector<std::string>{"call from 111 refused: Desk 999 is not online.",
                                                        "call from 222 refused: Desk 999 is not online."}));
    // Every refusal is still answered.
    EXPECT_EQ(harness.inbox[flooder].size(), std::size_t{2134 + 1});
    harness.now += 59999ms;
    // Still within the minute, so this refusal is only counted, which makes 2,134.
    harness.send(flooder, request);
    EXPECT_TRUE(refusalLines().empty());
    harness.now += 1ms;
    harness.send(flooder, request);
    // The minute is over: the count is written first and then the new refusal in full.
    EXPECT_EQ(refusalLines(), (std::vector<std::string>{"call from 111: 2,134 further refusals",
                                                        "call from 111 refused: Desk 999 is not online."}));
    // What is left uncounted when the desk goes is logged with its going.
    harness.send(flooder, request);
    harness.leave(flooder);
    EXPECT_EQ(refusalLines(), (std::vector<std::string>{"call from 111: 1 further refusal"}));
}

TEST(SignalRouter, FramesFromAnUnregisteredConnectionAreDropped) {
    Harness harness;
    const ConnectionId callee = harness.connect("222");
    harness.take(callee);
    // The harness never opened a connection 99, so the router has no desk to take as the caller.
    harness.send(99, {{"type", "call-request"}, {"targetDeskId", "222"}});
    EXPECT_TRUE(harness.hasNothingFor(callee));
    EXPECT_EQ(harness.router.droppedMessages(), std::uint64_t{1});
}

TEST(SignalRouter, FramesThatAreNoMessageCountAsMalformed) {
    Harness harness;
    const ConnectionId desk = harness.connect("111");
    harness.take(desk);
    // In order: no JSON, no type, a call without a target, a sessionId that is a number, and JSON
    // nested 65 levels deep, 64 arrays inside the object. The last one is valid JSON and is
    // refused for its depth.
    const std::string frames[] = {
        "not JSON",
        R"({"sessionId":"s"})",
        R"({"type":"call-request"})",
        R"({"type":"hangup","sessionId":1})",
        R"({"type":"offer","sessionId":"s","x":)" + std::string(64, '[') + std::string(64, ']') + "}",
    };
    for (const std::string& frame : frames) {
        harness.sendText(desk, frame);
    }
    EXPECT_EQ(harness.router.malformedFrames(), std::uint64_t{5});
    // A frame that cannot be read and a message that cannot be delivered are counted apart, so one
    // frame does not show up in both.
    EXPECT_EQ(harness.router.droppedMessages(), std::uint64_t{0});
    EXPECT_TRUE(harness.hasNothingFor(desk));
}

TEST(SignalRouter, SessionIdsAre128RandomBits) {
    std::set<std::string> seen;
    for (int index = 0; index < 1000; ++index) {
        // The real generator, which the harness replaces with a counter in the other tests.
        const std::string id = kelvor::signal::generateSessionId();
        // 32 hexadecimal digits of 4 bits each hold 128 bits.
        EXPECT_EQ(id.size(), std::size_t{32}) << id;
        EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
        seen.insert(id);
    }
    // A repeat among a thousand values of 128 random bits is so unlikely that one would mean the
    // generator is not random.
    EXPECT_EQ(seen.size(), std::size_t{1000});
}

}  // namespace
