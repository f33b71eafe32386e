#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desk_ownership.h"
#include "new_binding_budget.h"
#include "redis_reply.h"

namespace kelvor::signal {

// The Desk ID bindings of a cluster, kept in Redis so that every node decides a claim alike, without
// I/O: it gives the commands and reads their answers. Each binding is a hash binding:<id> with the
// key and the first and last seen times in ms since the epoch; one script decides a claim
// atomically, with the new-ID budgets as sorted sets of the last hour's new bindings (a sliding
// window, as on a single node). A binding expires on its own a day after it would be released, so
// unseen IDs cost Redis nothing for long, and an expired one is free like a released one.
class SharedBindings {
public:
    struct Options {
        std::chrono::days releaseAfter = kDefaultReleaseAfter;
        std::size_t newIdsPerSourcePerHour = kDefaultNewIdsPerAddressPerHour;
        std::size_t newIdsPerHour = kDefaultNewIdsPerHour;
    };

    // Past its release time a binding is kept this much longer, for releases held meanwhile.
    static constexpr std::chrono::days kKeptPastRelease{1};
    // While this key exists no ID goes to another key: some node has just started or reached Redis
    // again, and desks whose last seen could not be stamped need time to come back.
    static constexpr std::string_view kReleasesHeldKey = "bindings:releases-held";

    // KEYS: the binding, kReleasesHeldKey, the source's budget, the budget of all.
    // ARGV: key, now, release time, per-source limit, overall limit, budget window, time kept past
    // the release, a member unique to this claim. All times in ms. Answers a Verdict code.
    static constexpr std::string_view kClaimScript =
        "local now = tonumber(ARGV[2]) "
        "local release = tonumber(ARGV[3]) "
        "local keep = release + tonumber(ARGV[7]) "
        "local held = redis.call('HMGET', KEYS[1], 'key', 'last') "
        "if held[1] == ARGV[1] then "
        "  local last = tonumber(held[2]) or 0 "
        "  if now > last then "
        "    redis.call('HSET', KEYS[1], 'last', ARGV[2]) "
        "    redis.call('PEXPIREAT', KEYS[1], now + keep) "
        "  end "
        "  return 2 "
        "end "
        "if held[1] then "
        "  if now - (tonumber(held[2]) or 0) < release then return 3 end "
        "  if redis.call('EXISTS', KEYS[2]) == 1 then return 4 end "
        "end "
        "local window = tonumber(ARGV[6]) "
        "for i = 3, 4 do "
        "  local limit = tonumber(ARGV[i + 1]) "
        "  if limit ~= 0 then "
        "    redis.call('ZREMRANGEBYSCORE', KEYS[i], '-inf', now - window) "
        "    if redis.call('ZCARD', KEYS[i]) >= limit then return i + 2 end "
        "  end "
        "end "
        "for i = 3, 4 do "
        "  if tonumber(ARGV[i + 1]) ~= 0 then "
        "    redis.call('ZADD', KEYS[i], now, ARGV[8]) "
        "    redis.call('PEXPIRE', KEYS[i], window) "
        "  end "
        "end "
        "redis.call('DEL', KEYS[1]) "
        "redis.call('HSET', KEYS[1], 'key', ARGV[1], 'first', ARGV[2], 'last', ARGV[2]) "
        "redis.call('PEXPIREAT', KEYS[1], now + keep) "
        "return 1";
    // KEYS: the binding. ARGV: key, time seen, time kept (release and past it), in ms. Stamps only a
    // binding this key still owns, and never back in time; 1 if it did, 0 if the key owns it no more.
    // Only a desk that won its claim is stamped, so a binding gone missing (a Redis that lost its
    // data) is written back for it.
    static constexpr std::string_view kStampScript =
        "local held = redis.call('HMGET', KEYS[1], 'key', 'last') "
        "if not held[1] then "
        "  redis.call('HSET', KEYS[1], 'key', ARGV[1], 'first', ARGV[2], 'last', ARGV[2]) "
        "  redis.call('PEXPIREAT', KEYS[1], tonumber(ARGV[2]) + tonumber(ARGV[3])) "
        "  return 1 "
        "end "
        "if held[1] ~= ARGV[1] then return 0 end "
        "if tonumber(ARGV[2]) > (tonumber(held[2]) or 0) then "
        "  redis.call('HSET', KEYS[1], 'last', ARGV[2]) "
        "  redis.call('PEXPIREAT', KEYS[1], tonumber(ARGV[2]) + tonumber(ARGV[3])) "
        "end "
        "return 1";
    // KEYS: the binding. ARGV: key, first seen, last seen, when it expires, in ms. Copies a binding
    // of a single node's file: 1 copied, 0 there already (the later last seen kept), 2 held by
    // another key (left alone).
    static constexpr std::string_view kCopyScript =
        "local held = redis.call('HGET', KEYS[1], 'key') "
        "if not held then "
        "  redis.call('HSET', KEYS[1], 'key', ARGV[1], 'first', ARGV[2], 'last', ARGV[3]) "
        "  redis.call('PEXPIREAT', KEYS[1], ARGV[4]) "
        "  return 1 "
        "end "
        "if held ~= ARGV[1] then return 2 end "
        "local last = tonumber(redis.call('HGET', KEYS[1], 'last')) or 0 "
        "if tonumber(ARGV[3]) > last then "
        "  redis.call('HSET', KEYS[1], 'last', ARGV[3]) "
        "  redis.call('PEXPIREAT', KEYS[1], ARGV[4]) "
        "end "
        "return 0";

    explicit SharedBindings(Options options);

    static std::string bindingKey(std::string_view deskId);
    static std::string sourceBudgetKey(std::string_view source);
    static constexpr std::string_view kAllBudgetKey = "new-ids:all";
    static std::int64_t toMilliseconds(WallTime time);

    std::vector<std::string> claimCommand(const DeskClaimRequest& request) const;
    static ClaimVerdict verdictOf(const RedisReply& reply);
    std::vector<std::string> stampCommand(const std::string& deskId, const std::string& publicKey,
                                          WallTime seen) const;
    // Holds releases cluster-wide for the time given from now.
    static std::vector<std::string> holdReleasesCommand(std::chrono::milliseconds time);
    // Nothing when the binding would have expired in Redis already.
    std::optional<std::vector<std::string>> copyCommand(const DeskBinding& binding, WallTime now) const;

    std::chrono::milliseconds keptFor() const;

private:
    const Options m_options;
};

}  // namespace kelvor::signal
