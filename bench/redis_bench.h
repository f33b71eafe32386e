#pragma once

#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "redis_connection.h"

// What the Redis benchmarks share: one command answered before going on, Redis's memory, and the
// connection they measure through.
namespace kelvor::bench {

inline std::optional<signal::RedisReply> ask(boost::asio::io_context& io, signal::RedisConnection& connection,
                                             std::vector<std::string> words) {
    std::optional<signal::RedisReply> answer;
    connection.command(std::move(words), [&answer](const signal::RedisReply& reply) { answer = reply; });
    while (!answer) {
        io.run_one();
    }
    return answer;
}

inline long long usedMemory(boost::asio::io_context& io, signal::RedisConnection& connection) {
    const auto info = ask(io, connection, {"INFO", "memory"});
    const std::string field = "used_memory:";
    const auto at = info->text.find(field);
    return at == std::string::npos ? -1 : std::atoll(info->text.c_str() + at + field.size());
}

// INFO's text is longer than any reply the server takes.
inline signal::RedisConnection::Options benchConnectionOptions() {
    signal::RedisConnection::Options options;
    options.limits.maxStringBytes = 1024 * 1024;
    return options;
}

// Starts the connection and waits up to 10 s for it; false, said on standard error, if it is not up.
inline bool waitUp(boost::asio::io_context& io, signal::RedisConnection& connection, const char* program,
                   const std::string& url) {
    connection.start();
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (connection.state() != signal::RedisConnection::State::Up &&
           std::chrono::steady_clock::now() < giveUp) {
        io.run_for(std::chrono::milliseconds(10));
    }
    if (connection.state() != signal::RedisConnection::State::Up) {
        std::fprintf(stderr, "%s: cannot reach %s\n", program, url.c_str());
        return false;
    }
    return true;
}

}  // namespace kelvor::bench
