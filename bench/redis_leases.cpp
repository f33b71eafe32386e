// Desk presence leases and Desk ID bindings against a real Redis through the server's own client:
// how fast one node claims, renews, locates and releases leases, claims and stamps bindings, how
// fast node messages cross to another node's channel, and what a lease and a binding cost Redis in
// memory.
//   redis_leases --redis redis://127.0.0.1:PORT/0 [--desks N] [--window N]
// The Redis should be empty and used by nothing else while it runs.
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bench_redis.h"
#include "desk_leases.h"
#include "redis_connection.h"
#include "shared_bindings.h"

using kelvor::signal::DeskLeases;
using kelvor::signal::RedisConnection;
using kelvor::signal::RedisReply;
using kelvor::signal::SharedBindings;
using Clock = std::chrono::steady_clock;

namespace {

// About what one of a call's node messages takes.
constexpr std::size_t kNodeMessageBytes = 300;

// Issues the leases' commands with at most `window` in flight, feeds every answer back, and counts
// what the node is told to do.
class Driver {
public:
    Driver(boost::asio::io_context& io, RedisConnection& connection, DeskLeases& leases, std::size_t window)
        : m_io(io), m_connection(connection), m_leases(leases), m_window(window) {}

    // Runs the actions to the end; the number of Registered among what came out.
    std::size_t run(DeskLeases::Actions actions) {
        m_queue.insert(m_queue.end(), actions.begin(), actions.end());
        m_registered = 0;
        pump();
        while (!m_queue.empty() || m_inFlight > 0) {
            m_io.run_one();
        }
        return m_registered;
    }

    std::size_t failures() const { return m_failures; }

private:
    void pump() {
        while (m_inFlight < m_window && !m_queue.empty()) {
            DeskLeases::Action action = std::move(m_queue.front());
            m_queue.pop_front();
            if (action.kind == DeskLeases::Action::Kind::Registered) {
                ++m_registered;
            }
            if (action.kind == DeskLeases::Action::Kind::Refused) {
                ++m_failures;
            }
            if (action.kind != DeskLeases::Action::Kind::Command) {
                continue;
            }
            ++m_inFlight;
            m_connection.command(action.words, [this, ticket = action.ticket](const RedisReply& reply) {
                --m_inFlight;
                if (!reply.ok()) {
                    ++m_failures;
                }
                const auto more = m_leases.reply(ticket, reply, Clock::now());
                m_queue.insert(m_queue.end(), more.begin(), more.end());
                pump();
            });
        }
    }

    boost::asio::io_context& m_io;
    RedisConnection& m_connection;
    DeskLeases& m_leases;
    const std::size_t m_window;
    std::deque<DeskLeases::Action> m_queue;
    std::size_t m_inFlight = 0;
    std::size_t m_registered = 0;
    std::size_t m_failures = 0;
};

// Sends the commands as sendWindowed does; how long until the last answer, and how many answers
// were the integer `expected`.
std::pair<Clock::duration, std::size_t> timeMatching(boost::asio::io_context& io, RedisConnection& connection,
                                                     std::size_t window,
                                                     std::vector<std::vector<std::string>> commands,
                                                     std::int64_t expected) {
    std::size_t matched = 0;
    const auto start = Clock::now();
    kelvor::bench::sendWindowed(
        io, connection, commands.size(), window,
        [&commands](std::size_t i) { return std::move(commands[i]); },
        [&matched, expected](const RedisReply& reply) { matched += reply.number() == expected ? 1 : 0; });
    return {Clock::now() - start, matched};
}

// Sends as sendWindowed does; the failed replies.
template <typename Words>
std::size_t failuresOf(boost::asio::io_context& io, RedisConnection& connection, std::size_t count,
                       std::size_t window, Words words, const std::size_t* delivered = nullptr) {
    std::size_t failures = 0;
    kelvor::bench::sendWindowed(
        io, connection, count, window, words,
        [&failures](const RedisReply& reply) { failures += reply.ok() ? 0 : 1; }, delivered);
    return failures;
}

double perSecond(std::size_t count, Clock::duration elapsed) {
    return static_cast<double>(count) / std::chrono::duration<double>(elapsed).count();
}

}  // namespace

int main(int argc, char** argv) {
    std::string url;
    std::size_t desks = 20000;
    std::size_t window = 1000;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--redis") {
            url = argv[i + 1];
        } else if (flag == "--desks") {
            desks = std::strtoul(argv[i + 1], nullptr, 10);
        } else if (flag == "--window") {
            window = std::strtoul(argv[i + 1], nullptr, 10);
        }
    }
    if (desks == 0 || window == 0) {
        std::fprintf(stderr, "usage: redis_leases --redis redis://HOST:PORT/DB [--desks N] [--window N]\n");
        return 2;
    }

    boost::asio::io_context io;
    const auto redis = kelvor::bench::connectRedisOrSay(io, url, "redis_leases");
    if (!redis) {
        return 1;
    }
    RedisConnection& connection = *redis;

    DeskLeases leases({"signal-1.example.net:4001"});
    Driver driver(io, connection, leases, window);
    const long long memoryBefore = kelvor::bench::usedMemory(io, connection);

    DeskLeases::Actions claims;
    for (std::size_t i = 0; i < desks; ++i) {
        const auto more = leases.claim(std::to_string(100000000 + i), i + 1, Clock::now());
        claims.insert(claims.end(), more.begin(), more.end());
    }
    auto start = Clock::now();
    const std::size_t registered = driver.run(std::move(claims));
    const auto claimTime = Clock::now() - start;
    const long long memoryAfter = kelvor::bench::usedMemory(io, connection);

    start = Clock::now();
    driver.run(leases.renewAll(Clock::now()));
    const auto renewTime = Clock::now() - start;

    // A second node taking every desk over: the path after a node dies.
    DeskLeases other({"signal-2.example.net:4001"});
    Driver otherDriver(io, connection, other, window);
    DeskLeases::Actions takeOvers;
    for (std::size_t i = 0; i < desks; ++i) {
        const auto more = other.claim(std::to_string(100000000 + i), i + 1, Clock::now());
        takeOvers.insert(takeOvers.end(), more.begin(), more.end());
    }
    start = Clock::now();
    const std::size_t takenOver = otherDriver.run(std::move(takeOvers));
    const auto takeOverTime = Clock::now() - start;

    // Locates, as a node does for each call to a desk it does not hold.
    start = Clock::now();
    std::size_t otherFailures = failuresOf(io, connection, desks, window, [](std::size_t i) {
        return std::vector<std::string>{"GET", DeskLeases::leaseKey(std::to_string(100000000 + i))};
    });
    const auto locateTime = Clock::now() - start;

    // Node messages to another node's channel, timed until its subscriber has them all. A call's
    // messages are a few hundred bytes of JSON; relayed offers and answers carry more.
    std::size_t received = 0;
    const auto subscriber = kelvor::bench::connectRedis(io, url, "node:signal-2.example.net:4001",
                                                        [&received](const std::string&) { ++received; });
    const std::string message(kNodeMessageBytes, 'x');
    start = Clock::now();
    // Paced by what the subscriber has read: Redis cuts off a subscriber that falls 32 MB behind.
    otherFailures += failuresOf(
        io, connection, subscriber ? desks : 0, window,
        [&message](std::size_t) {
            return std::vector<std::string>{"PUBLISH", "node:signal-2.example.net:4001", message};
        },
        &received);
    while (subscriber && received < desks && Clock::now() - start < std::chrono::seconds(30)) {
        io.run_one_for(std::chrono::milliseconds(100));
    }
    const auto publishTime = Clock::now() - start;

    DeskLeases::Actions releases;
    for (std::size_t i = 0; i < desks; ++i) {
        const auto more = other.release(std::to_string(100000000 + i), i + 1);
        releases.insert(releases.end(), more.begin(), more.end());
    }
    start = Clock::now();
    otherDriver.run(std::move(releases));
    const auto releaseTime = Clock::now() - start;

    // Bindings: every desk binds a fresh ID (no budgets, so that all of them bind), comes back as its
    // owner, and is stamped as seen.
    const SharedBindings shared({.newIdsPerSourcePerHour = 0, .newIdsPerHour = 0});
    const auto bindingCommands = [&](bool stamps) {
        std::vector<std::vector<std::string>> commands;
        const auto now = kelvor::signal::WallClock::now();
        for (std::size_t i = 0; i < desks; ++i) {
            const std::string deskId = std::to_string(100000000 + i);
            const std::string key(32, static_cast<char>('a' + i % 26));
            commands.push_back(stamps ? shared.stampCommand(deskId, key, now + std::chrono::hours(1))
                                      : shared.claimCommand({deskId, key, "10.0.0.1", now}));
        }
        return commands;
    };
    const long long bindingMemoryBefore = kelvor::bench::usedMemory(io, connection);
    const auto [bindTime, bound] = timeMatching(io, connection, window, bindingCommands(false), 1);
    const long long bindingMemoryAfter = kelvor::bench::usedMemory(io, connection);
    const auto [ownerTime, owners] = timeMatching(io, connection, window, bindingCommands(false), 2);
    const auto [stampTime, stamped] = timeMatching(io, connection, window, bindingCommands(true), 1);

    std::printf("desks %zu, %zu commands in flight at most\n", desks, window);
    std::printf("claims (SET NX PX):              %8.0f a second (%zu registered)\n",
                perSecond(desks, claimTime), registered);
    std::printf("renewals (EVAL):                 %8.0f a second\n", perSecond(desks, renewTime));
    std::printf("take-overs (SET NX, SET PX GET): %8.0f a second (%zu registered)\n",
                perSecond(desks, takeOverTime), takenOver);
    std::printf("locates (GET):                   %8.0f a second\n", perSecond(desks, locateTime));
    std::printf("node messages (PUBLISH, %zu B):  %8.0f a second, %zu of %zu received by the subscriber\n",
                kNodeMessageBytes, perSecond(received, publishTime), received, desks);
    std::printf("releases (EVAL):                 %8.0f a second\n", perSecond(desks, releaseTime));
    std::printf("Redis memory per lease:          %8.1f bytes\n",
                static_cast<double>(memoryAfter - memoryBefore) / static_cast<double>(desks));
    std::printf("bindings, fresh ID (EVAL):       %8.0f a second (%zu bound)\n", perSecond(desks, bindTime),
                bound);
    std::printf("bindings, owner back (EVAL):     %8.0f a second (%zu owners)\n", perSecond(desks, ownerTime),
                owners);
    std::printf("bindings, stamps (EVAL):         %8.0f a second (%zu stamped)\n",
                perSecond(desks, stampTime), stamped);
    std::printf("Redis memory per binding:        %8.1f bytes\n",
                static_cast<double>(bindingMemoryAfter - bindingMemoryBefore) / static_cast<double>(desks));
    const std::size_t failures = driver.failures() + otherDriver.failures() + otherFailures +
                                 (desks - bound) + (desks - owners) + (desks - stamped);
    std::printf("failed replies: %zu\n", failures);
    return failures == 0 && received == desks ? 0 : 1;
}
