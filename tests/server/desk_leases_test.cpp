#include "desk_leases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "redis_connection.h"
#include "redis_server_process.h"

using kelvor::signal::DeskLeases;
using kelvor::signal::isNodeId;
using kelvor::signal::parseRedisAddress;
using kelvor::signal::RedisAddress;
using kelvor::signal::RedisConnection;
using kelvor::signal::RedisReply;
using kelvor::signal::test::RedisServerProcess;
using kelvor::signal::test::runFor;
using kelvor::signal::test::runUntil;
using namespace std::chrono_literals;
using Kind = DeskLeases::Action::Kind;
using TimePoint = DeskLeases::TimePoint;

namespace {

const TimePoint kStart = TimePoint{} + 1000h;
const std::string kDesk = "824631908";

RedisReply status(std::string text) {
    return {RedisReply::Kind::Status, std::move(text), 0, {}};
}
RedisReply string(std::string text) {
    return {RedisReply::Kind::String, std::move(text), 0, {}};
}
RedisReply integer(std::int64_t value) {
    return {RedisReply::Kind::Integer, {}, value, {}};
}
RedisReply nil() {
    return {RedisReply::Kind::Nil, {}, 0, {}};
}

// The part of Redis the leases use, on the test's clock: SET with NX, PX and GET, and the two
// scripts, which the real-Redis test below runs for real.
class FakeRedis {
public:
    RedisReply run(const std::vector<std::string>& words, TimePoint now) {
        forgetLapsed(now);
        if (words.at(0) == "SET") {
            return set(words, now);
        }
        if (words.at(0) == "EVAL" && words.at(1) == DeskLeases::kRenewScript) {
            const auto found = m_keys.find(words.at(3));
            if (found != m_keys.end() && found->second.value != words.at(4)) {
                return integer(0);
            }
            m_keys[words.at(3)] = {words.at(4), now + std::chrono::milliseconds(std::stoll(words.at(5)))};
            return integer(1);
        }
        if (words.at(0) == "EVAL" && words.at(1) == DeskLeases::kReleaseScript) {
            const auto found = m_keys.find(words.at(3));
            if (found != m_keys.end() && found->second.value == words.at(4)) {
                m_keys.erase(found);
                return integer(1);
            }
            return integer(0);
        }
        return {RedisReply::Kind::Error, "ERR unknown command", 0, {}};
    }

    std::optional<std::string> holder(const std::string& deskId, TimePoint now) {
        forgetLapsed(now);
        const auto found = m_keys.find(DeskLeases::leaseKey(deskId));
        return found == m_keys.end() ? std::nullopt : std::optional(found->second.value);
    }
    void flush() { m_keys.clear(); }

private:
    struct Entry {
        std::string value;
        TimePoint expiresAt;
    };

    RedisReply set(const std::vector<std::string>& words, TimePoint now) {
        bool onlyIfAbsent = false;
        bool answerOld = false;
        std::chrono::milliseconds lifetime{0};
        for (std::size_t i = 3; i < words.size(); ++i) {
            if (words[i] == "NX") {
                onlyIfAbsent = true;
            } else if (words[i] == "GET") {
                answerOld = true;
            } else if (words[i] == "PX") {
                lifetime = std::chrono::milliseconds(std::stoll(words.at(++i)));
            }
        }
        const auto found = m_keys.find(words[1]);
        const std::optional<std::string> old =
            found == m_keys.end() ? std::nullopt : std::optional(found->second.value);
        if (onlyIfAbsent && old) {
            return nil();
        }
        m_keys[words[1]] = {words[2], now + lifetime};
        if (answerOld) {
            return old ? string(*old) : nil();
        }
        return status("OK");
    }

    void forgetLapsed(TimePoint now) {
        std::erase_if(m_keys, [now](const auto& entry) { return entry.second.expiresAt <= now; });
    }

    std::map<std::string, Entry> m_keys;
};

// One node's leases over the shared fake Redis: every command is answered at once, and what is
// left for the node to do is kept.
struct Node {
    Node(std::string id, FakeRedis& redis) : leases({id}), redis(redis), id(std::move(id)) {}

    std::vector<DeskLeases::Action> settle(DeskLeases::Actions actions, TimePoint now) {
        std::vector<DeskLeases::Action> outcome;
        while (!actions.empty()) {
            auto action = std::move(actions.front());
            actions.erase(actions.begin());
            if (action.kind == Kind::Command) {
                ++commandsSent;
                auto more = leases.reply(action.ticket, redis.run(action.words, now), now);
                actions.insert(actions.end(), more.begin(), more.end());
            } else {
                outcome.push_back(std::move(action));
            }
        }
        return outcome;
    }

    DeskLeases leases;
    FakeRedis& redis;
    std::string id;
    int commandsSent = 0;
};

std::vector<Kind> kinds(const std::vector<DeskLeases::Action>& actions) {
    std::vector<Kind> result;
    for (const auto& action : actions) {
        result.push_back(action.kind);
    }
    return result;
}

TEST(DeskLeases, ShippedTimesAndTheClaimCommand) {
    EXPECT_EQ(DeskLeases::kDefaultLeaseTime, 60000ms);
    EXPECT_EQ(DeskLeases::kDefaultRenewInterval, 20000ms);
    DeskLeases leases({"node-1"});
    const auto actions = leases.claim(kDesk, 1, kStart);
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].kind, Kind::Command);
    EXPECT_EQ(actions[0].words,
              (std::vector<std::string>{"SET", "desk:824631908", "node-1", "NX", "PX", "60000"}));
}

TEST(DeskLeases, RenewedWithEachSweepAndLapsingOneLeaseTimeAfterItsNodeDied) {
    FakeRedis redis;
    Node one("node-1", redis);
    EXPECT_EQ(kinds(one.settle(one.leases.claim(kDesk, 1, kStart), kStart)), std::vector{Kind::Registered});
    EXPECT_TRUE(one.leases.holds(kDesk));
    EXPECT_EQ(one.leases.nextRenewal(), kStart + 10s);

    // Due half a ping interval after it was last confirmed, not sooner: a lease claimed just after a
    // sweep is renewed at the next one, not at the one after.
    EXPECT_TRUE(one.leases.renewDue(kStart + 10s - 1ms).empty());
    auto renewal = one.leases.renewDue(kStart + 10s);
    ASSERT_EQ(kinds(renewal), std::vector{Kind::Command});
    EXPECT_TRUE(one.settle(std::move(renewal), kStart + 10s).empty());
    renewal = one.leases.renewDue(kStart + 20s);
    ASSERT_EQ(kinds(renewal), std::vector{Kind::Command});
    // Not sent twice while under way.
    EXPECT_TRUE(one.leases.renewDue(kStart + 21s).empty());
    EXPECT_FALSE(one.leases.nextRenewal());
    EXPECT_TRUE(one.settle(std::move(renewal), kStart + 20s).empty());
    EXPECT_TRUE(one.settle(one.leases.renewDue(kStart + 40s), kStart + 40s).empty());
    EXPECT_EQ(one.leases.nextRenewal(), kStart + 50s);

    // node-1 dies at 45 s: its last renewal keeps the lease one lease time, to 100 s.
    EXPECT_EQ(redis.holder(kDesk, kStart + 100s - 1ms), "node-1");
    EXPECT_EQ(redis.holder(kDesk, kStart + 100s), std::nullopt);
}

// A sweep sends its renewals in slices: the ones past a slice's limit stay due for the next.
TEST(DeskLeases, RenewalsGoInSlicesAndNoneIsLeftOut) {
    FakeRedis redis;
    Node one("node-1", redis);
    const std::vector<std::string> desks = {"555000111", "555000222", "555000333"};
    for (std::size_t index = 0; index < desks.size(); ++index) {
        one.settle(one.leases.claim(desks[index], index + 1, kStart), kStart);
    }
    std::vector<std::string> renewed;
    for (int slice = 0; slice < 3; ++slice) {
        const auto renewals = one.leases.renewDue(kStart + 20s, 2);
        ASSERT_EQ(renewals.size(), slice == 0 ? 2u : (slice == 1 ? 1u : 0u));
        for (const auto& renewal : renewals) {
            renewed.push_back(renewal.deskId);
        }
        one.settle(renewals, kStart + 20s);
    }
    std::sort(renewed.begin(), renewed.end());
    EXPECT_EQ(renewed, desks);
    EXPECT_EQ(redis.holder("555000333", kStart + 80s - 1ms), "node-1");
}

TEST(DeskLeases, TheSameDeskOnAnotherNodeTakesOverAtOnceAndTheOldNodeIsTold) {
    FakeRedis redis;
    Node one("node-1", redis);
    Node two("node-2", redis);
    one.settle(one.leases.claim(kDesk, 1, kStart), kStart);

    // node-1 died at 1 s; the desk comes back through the balancer 4 s later, long before the
    // dead node's lease lapses.
    const auto now = kStart + 5s;
    const auto outcome = two.settle(two.leases.claim(kDesk, 1, now), now);
    ASSERT_EQ(kinds(outcome), (std::vector{Kind::CloseElsewhere, Kind::Registered}));
    EXPECT_EQ(outcome[0].node, "node-1");
    EXPECT_EQ(outcome[0].deskId, kDesk);
    EXPECT_EQ(redis.holder(kDesk, now), "node-2");

    // Had node-1 lived and missed the message, its next renewal finds the desk gone and closes it.
    const auto closing = one.settle(one.leases.renewDue(kStart + 20s), kStart + 20s);
    ASSERT_EQ(kinds(closing), std::vector{Kind::CloseDesk});
    EXPECT_EQ(closing[0].deskId, kDesk);
    EXPECT_FALSE(one.leases.holds(kDesk));
    // Its release does not take node-2's lease away; node-2's does.
    EXPECT_TRUE(one.settle(one.leases.release(kDesk, 1), kStart + 21s).empty());
    EXPECT_EQ(redis.holder(kDesk, kStart + 21s), "node-2");
    two.settle(two.leases.release(kDesk, 1), kStart + 22s);
    EXPECT_EQ(redis.holder(kDesk, kStart + 22s), std::nullopt);
}

TEST(DeskLeases, ADeskBackOnItsOwnNodeAndADeskThatLeavesWhileItsClaimIsOnTheWay) {
    FakeRedis redis;
    Node one("node-1", redis);
    one.settle(one.leases.claim(kDesk, 1, kStart), kStart);
    const int sent = one.commandsSent;
    // The desk's new connection registers before the old one is gone: it takes the lease on, and
    // the old connection's end leaves it alone.
    const auto again = one.settle(one.leases.claim(kDesk, 2, kStart + 1s), kStart + 1s);
    ASSERT_EQ(kinds(again), std::vector{Kind::Registered});
    EXPECT_EQ(again[0].connection, 2u);
    EXPECT_EQ(one.commandsSent, sent);
    EXPECT_TRUE(one.settle(one.leases.release(kDesk, 1), kStart + 2s).empty());
    EXPECT_TRUE(one.leases.holds(kDesk));
    EXPECT_EQ(redis.holder(kDesk, kStart + 2s), "node-1");
    EXPECT_TRUE(one.settle(one.leases.renewDue(kStart + 21s), kStart + 21s).empty());
    EXPECT_EQ(redis.holder(kDesk, kStart + 80s), "node-1");

    // Gone before the answer: the lease the claim took is given back, and nobody is told it registered.
    const std::string other = "555000111";
    auto claim = one.leases.claim(other, 1, kStart);
    EXPECT_TRUE(one.leases.release(other, 1).empty());
    EXPECT_TRUE(one.settle(std::move(claim), kStart).empty());
    EXPECT_EQ(redis.holder(other, kStart), std::nullopt);
    EXPECT_FALSE(one.leases.holds(other));
    EXPECT_EQ(one.leases.heldCount(), 1u);

    // Gone and back again before the answer: one registration.
    claim = one.leases.claim(other, 3, kStart);
    one.leases.release(other, 3);
    EXPECT_TRUE(one.leases.claim(other, 4, kStart).empty());
    const auto registered = one.settle(std::move(claim), kStart);
    ASSERT_EQ(kinds(registered), std::vector{Kind::Registered});
    EXPECT_EQ(registered[0].connection, 4u);
    EXPECT_EQ(redis.holder(other, kStart), "node-1");
}

TEST(DeskLeases, WhileRedisIsAwayDesksStayAndComeBackWithIt) {
    FakeRedis redis;
    Node one("node-1", redis);
    one.settle(one.leases.claim(kDesk, 1, kStart), kStart);
    one.settle(one.leases.claim("555000111", 1, kStart), kStart);

    // A new desk is refused with a clear reason.
    auto claim = one.leases.claim("777000222", 1, kStart + 1s);
    const auto refused =
        one.leases.reply(claim.at(0).ticket, RedisReply::failed("Redis is unreachable"), kStart + 1s);
    ASSERT_EQ(kinds(refused), (std::vector{Kind::Refused, Kind::Log}));
    EXPECT_EQ(refused[0].text, "Redis is unreachable");
    EXPECT_FALSE(one.leases.holds("777000222"));

    // Failed renewals keep the desks, with one log line for the lot.
    std::vector<Kind> failures;
    for (const auto& action : one.leases.renewDue(kStart + 20s)) {
        const auto more =
            kinds(one.leases.reply(action.ticket, RedisReply::failed("Redis is unreachable"), kStart + 20s));
        failures.insert(failures.end(), more.begin(), more.end());
    }
    EXPECT_EQ(failures, std::vector{Kind::Log});
    EXPECT_EQ(one.leases.heldCount(), 2u);

    // Redis comes back empty after more than a lease time: every lease is taken back at once.
    redis.flush();
    const auto back = kStart + 90s;
    const auto outcome = one.settle(one.leases.renewAll(back), back);
    EXPECT_EQ(kinds(outcome), std::vector{Kind::Log});
    EXPECT_EQ(redis.holder(kDesk, back), "node-1");
    EXPECT_EQ(redis.holder("555000111", back), "node-1");
    EXPECT_EQ(one.leases.nextRenewal(), back + 10s);
}

TEST(DeskLeases, RepliesOfTheWrongTypeAreNotTakenForAnswers) {
    DeskLeases leases({"node-1"});
    // A claim must be OK or nil.
    auto claim = leases.claim(kDesk, 1, kStart);
    EXPECT_EQ(kinds(leases.reply(claim.at(0).ticket, integer(1), kStart)),
              (std::vector{Kind::Refused, Kind::Log}));

    claim = leases.claim(kDesk, 1, kStart);
    auto takeOver = leases.reply(claim.at(0).ticket, nil(), kStart);
    ASSERT_EQ(kinds(takeOver), std::vector{Kind::Command});
    EXPECT_EQ(takeOver[0].words.back(), "GET");
    // The old holder is a node name only if it looks like one: it is not published to otherwise.
    EXPECT_EQ(kinds(leases.reply(takeOver[0].ticket, string("node 1\r\nPUBLISH"), kStart)),
              (std::vector{Kind::Log, Kind::Registered}));

    // A renewal must be 1 or 0: anything else keeps the desk, as a failure would.
    const auto renewal = leases.renewDue(kStart + 20s);
    EXPECT_EQ(kinds(leases.reply(renewal.at(0).ticket, string("1"), kStart + 20s)), std::vector{Kind::Log});
    EXPECT_TRUE(leases.holds(kDesk));
    // An answer nobody asked for is dropped.
    EXPECT_TRUE(leases.reply(9999, integer(0), kStart).empty());
    EXPECT_TRUE(leases.holds(kDesk));
}

TEST(NodeId, LettersDigitsAndFewMarksUpToSixtyFour) {
    EXPECT_TRUE(isNodeId("signal-1.example:4001"));
    EXPECT_TRUE(isNodeId(std::string(64, 'n')));
    EXPECT_FALSE(isNodeId(std::string(65, 'n')));
    EXPECT_FALSE(isNodeId(""));
    EXPECT_FALSE(isNodeId("node 1"));
    EXPECT_FALSE(isNodeId("node/1"));
}

// The same steps against a real redis-server, with a short lease so that its lapse can be waited for.
TEST(DeskLeasesOnRedis, TheCommandsAndScriptsDoWhatTheLeasesExpect) {
    RedisServerProcess redis;
    ASSERT_TRUE(redis.start());
    boost::asio::io_context io;
    RedisConnection connection(io, std::get<RedisAddress>(parseRedisAddress(redis.url())));
    connection.start();
    ASSERT_TRUE(runUntil(io, [&] { return connection.state() == RedisConnection::State::Up; }));

    // Runs each command over the connection and feeds the answer back, until only the node's own
    // actions are left.
    const auto settle = [&](DeskLeases& leases, DeskLeases::Actions actions) {
        std::vector<DeskLeases::Action> outcome;
        while (!actions.empty()) {
            auto action = std::move(actions.front());
            actions.erase(actions.begin());
            if (action.kind != Kind::Command) {
                outcome.push_back(std::move(action));
                continue;
            }
            std::optional<RedisReply> answer;
            connection.command(action.words, [&answer](const RedisReply& reply) { answer = reply; });
            runUntil(io, [&answer] { return answer.has_value(); });
            auto more = leases.reply(action.ticket, answer.value(), DeskLeases::Clock::now());
            actions.insert(actions.end(), more.begin(), more.end());
        }
        return outcome;
    };
    const auto now = [] {
        return DeskLeases::Clock::now();
    };
    DeskLeases one({"node-1", 300ms, 100ms});
    DeskLeases two({"node-2", 300ms, 100ms});

    EXPECT_EQ(kinds(settle(one, one.claim(kDesk, 1, now()))), std::vector{Kind::Registered});
    EXPECT_EQ(redis.run({"GET", "desk:824631908"}), "node-1");
    EXPECT_GT(std::stoi(redis.run({"PTTL", "desk:824631908"})), 0);
    EXPECT_LE(std::stoi(redis.run({"PTTL", "desk:824631908"})), 300);

    const auto takeOver = settle(two, two.claim(kDesk, 1, now()));
    ASSERT_EQ(kinds(takeOver), (std::vector{Kind::CloseElsewhere, Kind::Registered}));
    EXPECT_EQ(takeOver[0].node, "node-1");
    EXPECT_EQ(kinds(settle(one, one.renewAll(now()))), std::vector{Kind::CloseDesk});
    settle(one, one.release(kDesk, 1));
    EXPECT_EQ(redis.run({"GET", "desk:824631908"}), "node-2");
    EXPECT_TRUE(settle(two, two.renewAll(now())).empty());
    EXPECT_EQ(redis.run({"GET", "desk:824631908"}), "node-2");

    // Not renewed, it lapses after its lease time; a renewal afterwards takes it back.
    runFor(io, 400ms);
    EXPECT_EQ(redis.run({"EXISTS", "desk:824631908"}), "0");
    EXPECT_TRUE(settle(two, two.renewAll(now())).empty());
    EXPECT_EQ(redis.run({"GET", "desk:824631908"}), "node-2");
    settle(two, two.release(kDesk, 1));
    EXPECT_EQ(redis.run({"EXISTS", "desk:824631908"}), "0");
}

}  // namespace
