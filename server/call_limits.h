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

// The allowances that keep a desk, or an address, from flooding other desks with calls, and the
// refusals that follow, logged sparingly. A limit of 0 is no limit.
class CallLimits {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // A call about to ring, as the sessions see it.
    struct CallAttempt {
        ConnectionId callee = 0;
        std::string_view calleeDeskId;
        // Open sessions of either party, and the calls ringing at the callee.
        std::size_t callerSessions = 0;
        std::size_t calleeSessions = 0;
        std::size_t calleeRinging = 0;
    };

    explicit CallLimits(const RouterOptions& options);

    // Counts a call request from the desk on the connection, at this address; the refusal when the
    // desk or its address has used up its allowance.
    std::optional<std::string> admitRequest(ConnectionId caller, const std::string& sourceAddress,
                                            TimePoint now);
    // Counts a call at the callee; the refusal when a party has too many sessions, or the callee
    // too many calls.
    std::optional<std::string> admitCall(const CallAttempt& attempt, TimePoint now);
    // Sends the caller the refusal of its request, and logs it unless the desk's last refusal was
    // logged less than a minute ago; those are counted for the next line.
    void refuse(ConnectionId caller, std::string_view deskId, std::string_view text, TimePoint now,
                RouterActions& actions);
    // Forgets the desk going offline, after logging the refusals not logged yet.
    void forget(ConnectionId connection, std::string_view deskId, const std::string& sourceAddress,
                RouterActions& actions);

private:
    // Times of the events of the last minute, oldest first.
    using RecentTimes = std::vector<TimePoint>;
    struct DeskHistory {
        // Empty for desks that never call, or are never called.
        RecentTimes callRequests;
        RecentTimes incomingCalls;
        std::optional<TimePoint> lastRefusalLogged;
        std::uint64_t unloggedRefusals = 0;
    };

    // Counts an event in if fewer than limit happened in the last minute (limit 0: no limit).
    static bool allowPerMinute(RecentTimes& recent, std::size_t limit, TimePoint now);
    static void logUnloggedRefusals(DeskHistory& desk, std::string_view deskId, RouterActions& actions);

    RouterOptions m_options;
    std::unordered_map<ConnectionId, DeskHistory> m_desks;
    std::unordered_map<std::string, RecentTimes> m_callRequestsByAddress;
};

}  // namespace kelvor::signal
