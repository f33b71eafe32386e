#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "connection_id.h"
#include "desk_ownership.h"
#include "protocol/messages.h"
#include "redis_reply.h"
#include "router_action.h"

namespace kelvor::signal {

// Cluster mode: the call requests of a source (an IPv4 address or an IPv6 /64) counted in Redis,
// over the same sliding minute on every node, as a balancer spreads one source's desks over all
// of them. A request waits for its count, which is one EVAL; when that fails or does not come in
// time the node decides by its own count, which it keeps meanwhile.
class SharedCallCounts {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using WallClockReader = std::function<WallTime()>;

    // A call request waits at most this long for Redis before its node decides alone.
    static constexpr std::chrono::milliseconds kCountTimeout{1000};
    static constexpr std::chrono::milliseconds kWindow{60000};

    enum class Verdict { Within, Over, Unknown };
    // A request waiting for its count.
    struct Held {
        ConnectionId caller = 0;
        std::string callerDeskId;
        protocol::CallRequest request;
        std::string source;
    };

    // limit 0, or no node name: nothing is counted in Redis.
    SharedCallCounts(std::string nodeId, std::size_t limit, WallClockReader wallClock);

    bool enabled() const { return m_limit != 0 && !m_nodeId.empty(); }
    // Holds the request and asks Redis to count it.
    void hold(Held held, TimePoint now, RouterActions& actions);
    // The request the count was for, and the count's verdict; nothing when it is no longer held.
    std::optional<std::pair<Held, Verdict>> counted(std::uint64_t ticket, const RedisReply& reply);
    // The requests whose count did not come in time, oldest first.
    std::vector<Held> expire(TimePoint now);
    std::optional<TimePoint> nextDeadline() const;
    // Drops the requests of a desk that went offline.
    void forget(ConnectionId connection);
    std::size_t heldCount() const { return m_held.size(); }

    // The Redis key of a source's count.
    static std::string keyOf(std::string_view source);
    // One EVAL: drops the requests a window old, and adds this one (a member unique in the
    // cluster) at nowMs if fewer than limit are left; 1 when it was added, 0 when over.
    static std::vector<std::string> countCommand(std::string_view source, std::int64_t nowMs,
                                                 std::size_t limit, std::string_view member);
    static Verdict verdictOf(const RedisReply& reply);
    // A tag of this run of the node, so that a member (the ticket and the tag) is unique in the
    // cluster and across restarts, and short whatever the node's name: members are most of what
    // Redis keeps.
    static std::string runTag(std::string_view nodeId, WallTime start);

private:
    const std::string m_nodeId;
    const std::size_t m_limit;
    WallClockReader m_wallClock;
    const std::string m_runTag;
    std::unordered_map<std::uint64_t, Held> m_held;
    // All wait as long, so this is in the order of their deadlines.
    std::deque<std::pair<TimePoint, std::uint64_t>> m_deadlines;
    std::uint64_t m_nextTicket = 1;
};

}  // namespace kelvor::signal
