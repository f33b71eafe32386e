#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct redisReply;

namespace kelvor::signal {

// A reply from Redis, copied out of hiredis's memory once its size is known to be sane. Failed
// carries what went wrong on our side (unreachable, connection lost, too large); Error is Redis's own
// error reply.
struct RedisReply {
    enum class Kind { Failed, Error, Status, String, Integer, Nil, Array };
    Kind kind = Kind::Failed;
    // The text of Failed, Error, Status and String.
    std::string text;
    std::int64_t integer = 0;
    std::vector<RedisReply> elements;

    static RedisReply failed(std::string reason) { return {Kind::Failed, std::move(reason), 0, {}}; }

    bool ok() const { return kind != Kind::Failed && kind != Kind::Error; }
    bool isStatus(std::string_view status) const { return kind == Kind::Status && text == status; }
    // The text of a String reply; nothing for any other kind.
    std::optional<std::string_view> string() const;
    // The value of an Integer reply; nothing for any other kind.
    std::optional<std::int64_t> number() const;
    // For logs: the reason of a Failed or Error reply, or the kind that was not expected.
    std::string describe() const;
};

// What one reply may hold before it is refused. Our keys and values are short: Desk IDs, node
// names, small JSON messages.
struct RedisReplyLimits {
    std::size_t maxStringBytes = 64 * 1024;
    std::size_t maxElements = 1024;
    std::size_t maxDepth = 4;
    // All strings of one reply together.
    std::size_t maxTotalBytes = 1024 * 1024;
};

// Copies a hiredis reply; a null one (the connection went away first) becomes Failed with the
// reason given, and one over the limits becomes Failed too.
RedisReply copyRedisReply(const redisReply* reply, const RedisReplyLimits& limits,
                          std::string_view nullReason);

}  // namespace kelvor::signal
