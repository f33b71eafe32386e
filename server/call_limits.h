#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "connection_id.h"
#include "router_action.h"
#include "router_options.h"

namespace kelvor::signal {

// The allowances that keep a desk, or a source (an IPv4 address or an IPv6 /64, see sourceKey),
// from flooding other desks with calls, and the refusals that follow, logged sparingly. A limit of
// 0 is no limit.
class CallLimits {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // A call about to ring, as the sessions see it.
    struct CallAttempt {
        ConnectionId callee = 0;
        std::string_view calleeDeskId;
        // The caller's source, which may use only its share of the callee's allowance.
        std::string_view callerSource;
        // Open sessions of either party, and the calls ringing at the callee.
        std::size_t callerSessions = 0;
        std::size_t calleeSessions = 0;
        std::size_t calleeRinging = 0;
    };

    explicit CallLimits(const RouterOptions& options);

    // Counts a call request from the desk on the connection, from this source; the refusal when
    // the desk or its source has used up its allowance.
    std::optional<std::string> admitRequest(ConnectionId caller, std::string_view source, TimePoint now);
    // The two halves of admitRequest, for a cluster that counts the sources in Redis: the desk's
    // own allowance, and the source's as this node alone counts it.
    std::optional<std::string> admitDeskRequest(ConnectionId caller, TimePoint now);
    std::optional<std::string> admitSourceRequest(std::string_view source, TimePoint now);
    // A request from the source that the cluster's count let through: this node keeps it in its
    // own count, which it falls back on when Redis does not answer.
    void countSourceRequest(std::string_view source, TimePoint now);
    // Counts a call at the callee; the refusal when a party has too many sessions, or the callee
    // too many calls, in all or from the caller's source.
    std::optional<std::string> admitCall(const CallAttempt& attempt, TimePoint now);
    // Sends the caller the refusal of its request, and logs it unless the desk's last refusal was
    // logged less than a minute ago; those are counted for the next line.
    void refuse(ConnectionId caller, std::string_view deskId, std::string_view text, TimePoint now,
                RouterActions& actions);
    // Forgets the desk going offline, after logging the refusals not logged yet. What its source
    // used up stays counted until the sweep.
    void forget(ConnectionId connection, std::string_view deskId, RouterActions& actions);
    // Drops the counts of sources that have been quiet for a minute, once a minute while any are
    // kept: nothing else would, as their desks may never come back.
    void expire(TimePoint now);
    // When expire next has something to do, if ever.
    std::optional<TimePoint> nextDeadline() const { return m_nextSweep; }
    // Sources with something counted, for the requests or at a callee.
    std::size_t sourcesKept() const;

private:
    // Times of the events of the last minute, oldest first.
    using RecentTimes = std::vector<TimePoint>;
    using BySource = std::unordered_map<std::string, RecentTimes>;
    struct DeskHistory {
        // Empty for desks that never call, or are never called.
        RecentTimes callRequests;
        RecentTimes incomingCalls;
        std::optional<TimePoint> lastRefusalLogged;
        std::uint64_t unloggedRefusals = 0;
    };

    // Drops the times that are a minute old.
    static void trim(RecentTimes& recent, TimePoint now);
    // Whether one more event fits in the last minute (limit 0: no limit); trims first.
    static bool hasRoom(RecentTimes& recent, std::size_t limit, TimePoint now);
    // Counts an event in if it fits.
    static bool allowPerMinute(RecentTimes& recent, std::size_t limit, TimePoint now);
    // Trims every list and drops those left empty.
    static void sweep(BySource& bySource, TimePoint now);
    static void logUnloggedRefusals(DeskHistory& desk, std::string_view deskId, RouterActions& actions);
    // A source got something counted: the sweep is due within a minute.
    void scheduleSweep(TimePoint now);

    RouterOptions m_options;
    std::unordered_map<ConnectionId, DeskHistory> m_desks;
    BySource m_callRequestsBySource;
    // By callee, then by the caller's source.
    std::unordered_map<ConnectionId, BySource> m_incomingCallsBySource;
    std::optional<TimePoint> m_nextSweep;
};

}  // namespace kelvor::signal
