// What the benchmarks ask a Redis of their own, through the server's client: one command waited
// for, and the figures of INFO.
#pragma once

#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "redis_connection.h"

namespace kelvor::bench {

// A connection that is Up, or nothing if the Redis at the URL cannot be reached within 10 s. With a
// channel, it is subscribed to it (and takes no commands).
inline std::unique_ptr<signal::RedisConnection> connectRedis(
    boost::asio::io_context& io, const std::string& url, const std::string& channel = {},
    signal::RedisConnection::MessageHandler onMessage = {}) {
    const auto address = signal::parseRedisAddress(url);
    if (!std::holds_alternative<signal::RedisAddress>(address)) {
        return nullptr;
    }
    signal::RedisConnection::Options options;
    // INFO's text is longer than any reply the server takes.
    options.limits.maxStringBytes = 1024 * 1024;
    auto connection =
        std::make_unique<signal::RedisConnection>(io, std::get<signal::RedisAddress>(address), options);
    if (!channel.empty()) {
        connection->subscribe(channel, std::move(onMessage));
    }
    connection->start();
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (connection->state() != signal::RedisConnection::State::Up &&
           std::chrono::steady_clock::now() < giveUp) {
        io.run_for(std::chrono::milliseconds(10));
    }
    return connection->state() == signal::RedisConnection::State::Up ? std::move(connection) : nullptr;
}

// connectRedis, or nothing after saying on standard error that `program` cannot reach the URL.
inline std::unique_ptr<signal::RedisConnection> connectRedisOrSay(boost::asio::io_context& io,
                                                                  const std::string& url,
                                                                  const char* program) {
    auto connection = connectRedis(io, url);
    if (!connection) {
        std::fprintf(stderr, "%s: cannot reach %s\n", program, url.c_str());
    }
    return connection;
}

// Sends words(i) for each i from 0 to count - 1, at most `window` in flight and, given a count of
// deliveries, at most `window` sent ahead of it; hands every reply to onReply, and returns once the
// last is in.
template <typename Words, typename OnReply>
void sendWindowed(boost::asio::io_context& io, signal::RedisConnection& connection, std::size_t count,
                  std::size_t window, Words words, OnReply onReply, const std::size_t* delivered = nullptr) {
    std::size_t next = 0;
    std::size_t inFlight = 0;
    for (;;) {
        while (inFlight < window && next < count && (delivered == nullptr || next - *delivered < window)) {
            ++inFlight;
            connection.command(words(next++), [&inFlight, &onReply](const signal::RedisReply& reply) {
                --inFlight;
                onReply(reply);
            });
        }
        if (next == count && inFlight == 0) {
            return;
        }
        io.run_one();
    }
}

inline signal::RedisReply ask(boost::asio::io_context& io, signal::RedisConnection& connection,
                              std::vector<std::string> words) {
    std::optional<signal::RedisReply> answer;
    connection.command(std::move(words), [&answer](const signal::RedisReply& reply) { answer = reply; });
    while (!answer) {
        io.run_one();
    }
    return *answer;
}

// One "name:value" line of an INFO section, as a number; -1 when it is not there.
inline long long infoNumber(const std::string& info, const std::string& name) {
    const std::string field = "\n" + name + ":";
    const auto at = ("\n" + info).find(field);
    return at == std::string::npos ? -1 : std::atoll(info.c_str() + at + field.size() - 1);
}

inline long long usedMemory(boost::asio::io_context& io, signal::RedisConnection& connection) {
    return infoNumber(ask(io, connection, {"INFO", "memory"}).text, "used_memory");
}

// Calls of each command so far, by name ("get", "publish", "evalsha", ...), from INFO commandstats.
inline std::map<std::string, long long> commandCalls(boost::asio::io_context& io,
                                                     signal::RedisConnection& connection) {
    const std::string info = ask(io, connection, {"INFO", "commandstats"}).text;
    std::map<std::string, long long> calls;
    const std::string prefix = "cmdstat_";
    for (auto at = info.find(prefix); at != std::string::npos; at = info.find(prefix, at + 1)) {
        const auto colon = info.find(':', at);
        const auto count = info.find("calls=", colon);
        if (colon == std::string::npos || count == std::string::npos) {
            break;
        }
        calls[info.substr(at + prefix.size(), colon - at - prefix.size())] =
            std::atoll(info.c_str() + count + 6);
    }
    return calls;
}

}  // namespace kelvor::bench
