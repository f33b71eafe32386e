// The cluster's shared count of call requests per address against a real Redis, through the
// server's own client: how many counts one node's connection gets through, and what an address
// that asks its whole allowance costs Redis in memory for the minute it is kept.
//   redis_call_counts --redis redis://127.0.0.1:PORT/0 [--desks N] [--window N] [--requests N]
// Each desk has an address of its own and asks --requests times (default 60, the shipped limit,
// plus one refused); the Redis should be empty and used by nothing else while it runs.
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_redis.h"
#include "redis_connection.h"
#include "shared_call_counts.h"

using kelvor::signal::parseRedisAddress;
using kelvor::signal::RedisAddress;
using kelvor::signal::RedisConnection;
using kelvor::signal::RedisReply;
using kelvor::signal::SharedCallCounts;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kLimit = 60;

// 10.x.y.z for desk i: a source key as a desk's address makes it.
std::string addressOf(std::size_t desk) {
    return "10." + std::to_string((desk >> 16) & 0xFF) + "." + std::to_string((desk >> 8) & 0xFF) + "." +
           std::to_string(desk & 0xFF);
}

}  // namespace

int main(int argc, char** argv) {
    std::string url;
    std::size_t desks = 20000;
    std::size_t window = 1000;
    std::size_t requests = kLimit + 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--redis") {
            url = argv[i + 1];
        } else if (flag == "--desks") {
            desks = std::strtoul(argv[i + 1], nullptr, 10);
        } else if (flag == "--window") {
            window = std::strtoul(argv[i + 1], nullptr, 10);
        } else if (flag == "--requests") {
            requests = std::strtoul(argv[i + 1], nullptr, 10);
        }
    }
    const auto address = parseRedisAddress(url);
    if (!std::holds_alternative<RedisAddress>(address) || desks == 0 || window == 0 || requests == 0) {
        std::fprintf(stderr,
                     "usage: redis_call_counts --redis redis://HOST:PORT/DB [--desks N] [--window N] "
                     "[--requests N]\n");
        return 2;
    }

    boost::asio::io_context io;
    const auto redis = kelvor::bench::connectRedisOrSay(io, url, "redis_call_counts");
    if (!redis) {
        return 1;
    }
    RedisConnection& connection = *redis;
    const long long memoryBefore = kelvor::bench::usedMemory(io, connection);

    // Round after round, each desk asks once, as requests from many addresses interleave.
    const std::size_t total = desks * requests;
    std::size_t within = 0, over = 0, failed = 0;
    const std::int64_t startMs = 1'800'000'000'000;
    // As a node makes them: its ticket and the tag of its run.
    const std::string tag =
        SharedCallCounts::runTag("signal-1.example.net:4001", kelvor::signal::WallClock::now());
    const auto start = Clock::now();
    kelvor::bench::sendWindowed(
        io, connection, total, window,
        [&](std::size_t issued) {
            const std::size_t desk = issued % desks;
            const std::size_t round = issued / desks;
            return SharedCallCounts::countCommand(addressOf(desk), startMs + static_cast<std::int64_t>(round),
                                                  kLimit, std::to_string(issued) + ":" + tag);
        },
        [&](const RedisReply& reply) {
            switch (SharedCallCounts::verdictOf(reply)) {
                case SharedCallCounts::Verdict::Within:
                    ++within;
                    break;
                case SharedCallCounts::Verdict::Over:
                    ++over;
                    break;
                case SharedCallCounts::Verdict::Unknown:
                    ++failed;
                    break;
            }
        });
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const long long memoryAfter = kelvor::bench::usedMemory(io, connection);

    std::printf("desks %zu, each of its own address asking %zu times; %zu commands in flight at most\n",
                desks, requests, window);
    std::printf("counts (EVAL):             %8.0f a second (%zu within, %zu over)\n",
                static_cast<double>(total) / seconds, within, over);
    std::printf("Redis memory per address:  %8.1f bytes (%zu requests kept)\n",
                static_cast<double>(memoryAfter - memoryBefore) / static_cast<double>(desks),
                std::min(requests, kLimit));
    std::printf("failed replies: %zu\n", failed);
    return failed == 0 ? 0 : 1;
}
