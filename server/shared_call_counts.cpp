/*
 * Has Redis count call requests, and keeps each one here until its answer or its timeout. hold()
 * gives a request a ticket and queues one EVAL action; counted() matches the reply by that ticket,
 * and expire() hands back what waited too long. Whichever of counted(), expire() and forget()
 * comes first takes the request out of m_held, so it is decided at most once. Its entry in
 * m_deadlines stays until expire() reaches it.
 */
#include "shared_call_counts.h"

#include <cstdio>

namespace kelvor::signal {

namespace {

// KEYS[1] the source's sorted set; ARGV: now in ms, the window in ms, the limit, a unique member.
// Refused requests are not counted, as on a single node.
constexpr std::string_view kCountScript = R"(
local now = tonumber(ARGV[1])
local window = tonumber(ARGV[2])
redis.call('ZREMRANGEBYSCORE', KEYS[1], '-inf', now - window)
if redis.call('ZCARD', KEYS[1]) >= tonumber(ARGV[3]) then
  return 0
end
redis.call('ZADD', KEYS[1], now, ARGV[4])
redis.call('PEXPIRE', KEYS[1], window)
return 1
)";

}  // namespace

// m_runTag is built from m_nodeId and m_wallClock, so both must stay declared before it. An empty
// reader means WallClock::now().
SharedCallCounts::SharedCallCounts(std::string nodeId, std::size_t limit, WallClockReader wallClock)
    : m_nodeId(std::move(nodeId))
    , m_limit(limit)
    , m_wallClock(wallClock ? std::move(wallClock) : [] { return WallClock::now(); })
    , m_runTag(runTag(m_nodeId, m_wallClock())) {}

void SharedCallCounts::hold(Held held, TimePoint now, RouterActions& actions) {
    const std::uint64_t ticket = m_nextTicket++;
    // Wall time, as the nodes' scores meet in one Redis set; the steady now means nothing on
    // another machine and only sets the deadline.
    const std::int64_t nowMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(m_wallClock().time_since_epoch()).count();
    RouterAction action;
    action.kind = RouterAction::Kind::CountCallRequest;
    action.ticket = ticket;
    action.words = countCommand(held.source, nowMs, m_limit, std::to_string(ticket) + ":" + m_runTag);
    actions.push_back(std::move(action));
    // Moved only now, as the command above still reads held.source.
    m_held.emplace(ticket, std::move(held));
    m_deadlines.emplace_back(now + kCountTimeout, ticket);
}

std::optional<std::pair<SharedCallCounts::Held, SharedCallCounts::Verdict>> SharedCallCounts::counted(
    std::uint64_t ticket, const RedisReply& reply) {
    const auto found = m_held.find(ticket);
    if (found == m_held.end()) {
        return std::nullopt;
    }
    std::pair<Held, Verdict> result{std::move(found->second), verdictOf(reply)};
    m_held.erase(found);
    return result;
}

std::vector<SharedCallCounts::Held> SharedCallCounts::expire(TimePoint now) {
    std::vector<Held> late;
    while (!m_deadlines.empty() && m_deadlines.front().first <= now) {
        // Finds nothing when the request was counted or its desk left before the deadline.
        if (const auto found = m_held.find(m_deadlines.front().second); found != m_held.end()) {
            late.push_back(std::move(found->second));
            m_held.erase(found);
        }
        m_deadlines.pop_front();
    }
    return late;
}

std::optional<SharedCallCounts::TimePoint> SharedCallCounts::nextDeadline() const {
    // One of a desk that left wakes the router once for nothing.
    return m_deadlines.empty() ? std::nullopt : std::optional<TimePoint>(m_deadlines.front().first);
}

void SharedCallCounts::forget(ConnectionId connection) {
    std::erase_if(m_held, [&](const auto& entry) { return entry.second.caller == connection; });
}

std::string SharedCallCounts::keyOf(std::string_view source) {
    return "calls:" + std::string(source);
}

std::vector<std::string> SharedCallCounts::countCommand(std::string_view source, std::int64_t nowMs,
                                                        std::size_t limit, std::string_view member) {
    // The "1" is the number of keys, so the values after the key become ARGV. With limit 3 and
    // nowMs 100000, scores up to 40000 are dropped; if 3 are left, the script returns 0 and adds
    // nothing.
    return {"EVAL",
            std::string(kCountScript),
            "1",
            keyOf(source),
            std::to_string(nowMs),
            std::to_string(kWindow.count()),
            std::to_string(limit),
            std::string(member)};
}

std::string SharedCallCounts::runTag(std::string_view nodeId, WallTime start) {
    const std::string run = std::string(nodeId) + "@" + std::to_string(start.time_since_epoch().count());
    // Eight hex digits and the closing zero; the mask keeps the hash within them.
    char tag[9];
    std::snprintf(tag, sizeof(tag), "%08x", static_cast<unsigned>(std::hash<std::string>{}(run)&0xFFFFFFFFU));
    return tag;
}

SharedCallCounts::Verdict SharedCallCounts::verdictOf(const RedisReply& reply) {
    const std::optional<std::int64_t> number = reply.number();
    if (number == 1) {
        return Verdict::Within;
    }
    // A reply without a number equals neither 1 nor 0, so it ends as Unknown, like any other
    // number.
    return number == 0 ? Verdict::Over : Verdict::Unknown;
}

}  // namespace kelvor::signal
