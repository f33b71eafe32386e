#include "redis_reply.h"

#include <hiredis/hiredis.h>

namespace kelvor::signal {

namespace {

struct Budget {
    const RedisReplyLimits& limits;
    std::size_t bytesLeft;
};

bool copyInto(const redisReply& from, RedisReply& to, Budget& budget, std::size_t depth) {
    switch (from.type) {
        case REDIS_REPLY_STRING:
        case REDIS_REPLY_STATUS:
        case REDIS_REPLY_ERROR: {
            const auto length = static_cast<std::size_t>(from.len);
            if (length > budget.limits.maxStringBytes || length > budget.bytesLeft) {
                return false;
            }
            budget.bytesLeft -= length;
            to.kind = from.type == REDIS_REPLY_STRING   ? RedisReply::Kind::String
                      : from.type == REDIS_REPLY_STATUS ? RedisReply::Kind::Status
                                                        : RedisReply::Kind::Error;
            to.text.assign(from.str, length);
            return true;
        }
        case REDIS_REPLY_INTEGER:
            to.kind = RedisReply::Kind::Integer;
            to.integer = from.integer;
            return true;
        case REDIS_REPLY_NIL:
            to.kind = RedisReply::Kind::Nil;
            return true;
        case REDIS_REPLY_ARRAY: {
            if (depth >= budget.limits.maxDepth || from.elements > budget.limits.maxElements) {
                return false;
            }
            to.kind = RedisReply::Kind::Array;
            to.elements.resize(from.elements);
            for (std::size_t i = 0; i < from.elements; ++i) {
                if (from.element[i] == nullptr ||
                    !copyInto(*from.element[i], to.elements[i], budget, depth + 1)) {
                    return false;
                }
            }
            return true;
        }
        default:
            return false;
    }
}

}  // namespace

std::optional<std::string_view> RedisReply::string() const {
    if (kind != Kind::String) {
        return std::nullopt;
    }
    return text;
}

std::optional<std::int64_t> RedisReply::number() const {
    if (kind != Kind::Integer) {
        return std::nullopt;
    }
    return integer;
}

std::string RedisReply::describe() const {
    switch (kind) {
        case Kind::Failed:
            return text;
        case Kind::Error:
            return "Redis answered " + text;
        case Kind::Status:
            return "an unexpected status " + text;
        case Kind::String:
            return "an unexpected string";
        case Kind::Integer:
            return "an unexpected integer";
        case Kind::Nil:
            return "an unexpected nil";
        case Kind::Array:
            return "an unexpected array";
    }
    return "an unknown reply";
}

RedisReply copyRedisReply(const redisReply* reply, const RedisReplyLimits& limits,
                          std::string_view nullReason) {
    if (reply == nullptr) {
        return RedisReply::failed(std::string(nullReason));
    }
    RedisReply copy;
    Budget budget{limits, limits.maxTotalBytes};
    if (!copyInto(*reply, copy, budget, 0)) {
        return RedisReply::failed("a reply from Redis over the size limits");
    }
    return copy;
}

}  // namespace kelvor::signal
