/*
 * Decides whether call requests and calls are let through, by open sessions, ringing calls and the
 * times counted in the last minute. Times are kept per desk connection, per source, and per source
 * for each called desk; the caller passes the current time in. Refused attempts are not recorded
 * by the checks that refuse them. The lists by source shrink through expire(), the rest through
 * forget() when a connection ends.
 */
#include "call_limits.h"

#include <algorithm>

#include "protocol/call_errors.h"
#include "protocol/message_codec.h"
#include "protocol/message_types.h"

namespace kelvor::signal {

namespace {

constexpr std::chrono::minutes kRateWindow{1};

// 2133 as "2,133", for counts a person reads in the log.
std::string withThousandsSeparators(std::uint64_t number) {
    std::string digits = std::to_string(number);
    // Goes from right to left so that earlier insertions do not shift later ones: 1234567 gets a
    // comma at 4, then at 1. The position is signed because two digits start at -1, and 123 starts
    // at 0 and gets none.
    for (auto position = static_cast<std::ptrdiff_t>(digits.size()) - 3; position > 0; position -= 3) {
        digits.insert(static_cast<std::size_t>(position), 1, ',');
    }
    return digits;
}

}  // namespace

CallLimits::CallLimits(const RouterOptions& options) : m_options(options) {}

std::optional<std::string> CallLimits::admitRequest(ConnectionId caller, std::string_view source,
                                                    TimePoint now) {
    // The desk's allowance is used first, so a request then refused for its source still counts
    // against the desk.
    if (auto refusal = admitDeskRequest(caller, now)) {
        return refusal;
    }
    return admitSourceRequest(source, now);
}

std::optional<std::string> CallLimits::admitDeskRequest(ConnectionId caller, TimePoint now) {
    if (!allowPerMinute(m_desks[caller].callRequests, m_options.callRequestsPerMinute, now)) {
        return std::string(protocol::kTooManyCallRequests);
    }
    return std::nullopt;
}

std::optional<std::string> CallLimits::admitSourceRequest(std::string_view source, TimePoint now) {
    // One source may register any number of fresh Desk IDs, so it has an allowance of its own.
    if (m_options.callRequestsPerAddressPerMinute != 0) {
        if (!allowPerMinute(m_callRequestsBySource[std::string(source)],
                            m_options.callRequestsPerAddressPerMinute, now)) {
            return std::string(protocol::kTooManyCallRequestsFromAddress);
        }
        scheduleSweep(now);
    }
    return std::nullopt;
}

// Records without asking for room, so a source can go over its limit. With a limit of 5 and 7
// recent requests, it is refused until only 4 are left in the window.
void CallLimits::countSourceRequest(std::string_view source, TimePoint now) {
    if (m_options.callRequestsPerAddressPerMinute != 0) {
        RecentTimes& recent = m_callRequestsBySource[std::string(source)];
        trim(recent, now);
        recent.push_back(now);
        scheduleSweep(now);
    }
}

std::optional<std::string> CallLimits::admitCall(const CallAttempt& attempt, TimePoint now) {
    if (attempt.callerSessions >= m_options.maxSessionsPerDesk) {
        return std::string(protocol::kTooManyOpenSessions);
    }
    if (attempt.calleeSessions >= m_options.maxSessionsPerDesk) {
        return protocol::deskBusy(attempt.calleeDeskId);
    }
    if (m_options.maxRingingPerDesk != 0 && attempt.calleeRinging >= m_options.maxRingingPerDesk) {
        return protocol::deskReceivingTooManyCalls(attempt.calleeDeskId);
    }
    // A source that used up its share leaves the rest of the allowance to everybody else.
    const std::size_t share = m_options.incomingCallsPerAddressPerMinute;
    RecentTimes* fromSource = nullptr;
    if (share != 0) {
        // Creates the entry even if the call is refused below; the scheduled sweep removes it if
        // it stays empty.
        fromSource = &m_incomingCallsBySource[attempt.callee][std::string(attempt.callerSource)];
        scheduleSweep(now);
    }
    RecentTimes& all = m_desks[attempt.callee].incomingCalls;
    // The order matters: hasRoom() records nothing, while allowPerMinute() takes a place in the
    // desk's allowance. With a share of 2, a third call from one source stops at the first test
    // and costs other sources nothing.
    if ((fromSource != nullptr && !hasRoom(*fromSource, share, now)) ||
        !allowPerMinute(all, m_options.incomingCallsPerMinute, now)) {
        return protocol::deskReceivingTooManyCalls(attempt.calleeDeskId);
    }
    if (fromSource != nullptr) {
        // Recorded only once both limits have agreed, so a call refused by the desk's total does
        // not use up the source's share.
        fromSource->push_back(now);
    }
    return std::nullopt;
}

void CallLimits::refuse(ConnectionId caller, std::string_view deskId, std::string_view text, TimePoint now,
                        RouterActions& actions) {
    sendFrame(actions, caller, protocol::encode(protocol::CallError{std::string(text), std::nullopt}));
    // A desk that floods must not flood the log as well.
    DeskHistory& desk = m_desks[caller];
    // The caller has been answered by now; only the log line is held back. Of 500 refusals within
    // a minute one is logged and 499 are counted, and the next refusal after that minute logs the
    // 499 before its own line.
    if (desk.lastRefusalLogged && now - *desk.lastRefusalLogged < kRateWindow) {
        ++desk.unloggedRefusals;
        return;
    }
    logUnloggedRefusals(desk, deskId, actions);
    desk.lastRefusalLogged = now;
    logLine(actions, "call from " + std::string(deskId) + " refused: " + std::string(text));
}

void CallLimits::forget(ConnectionId connection, std::string_view deskId, RouterActions& actions) {
    if (const auto desk = m_desks.find(connection); desk != m_desks.end()) {
        // Has to come before the erase, or refusals counted but not yet logged would vanish with
        // the history.
        logUnloggedRefusals(desk->second, deskId, actions);
        m_desks.erase(desk);
    }
    m_incomingCallsBySource.erase(connection);
}

void CallLimits::expire(TimePoint now) {
    // Returns at once until a sweep is due, so frequent calls cost little.
    if (!m_nextSweep || now < *m_nextSweep) {
        return;
    }
    sweep(m_callRequestsBySource, now);
    for (auto callee = m_incomingCallsBySource.begin(); callee != m_incomingCallsBySource.end();) {
        sweep(callee->second, now);
        // A called desk is dropped when its last source is gone; erase returns the next entry,
        // which keeps the loop valid.
        callee = callee->second.empty() ? m_incomingCallsBySource.erase(callee) : std::next(callee);
    }
    // Cleared first, because scheduleSweep() leaves a time that is already set.
    m_nextSweep.reset();
    if (sourcesKept() != 0) {
        scheduleSweep(now);
    }
}

// A source found in several lists counts once for each.
std::size_t CallLimits::sourcesKept() const {
    std::size_t kept = m_callRequestsBySource.size();
    for (const auto& [callee, bySource] : m_incomingCallsBySource) {
        kept += bySource.size();
    }
    return kept;
}

// Relies on times being added in rising order, so everything before the first recent one is old. A
// time exactly one minute old is dropped.
void CallLimits::trim(RecentTimes& recent, TimePoint now) {
    recent.erase(recent.begin(), std::find_if(recent.begin(), recent.end(),
                                              [&](TimePoint time) { return time > now - kRateWindow; }));
}

bool CallLimits::hasRoom(RecentTimes& recent, std::size_t limit, TimePoint now) {
    // A limit of 0 means no limit.
    if (limit == 0) {
        return true;
    }
    trim(recent, now);
    return recent.size() < limit;
}

bool CallLimits::allowPerMinute(RecentTimes& recent, std::size_t limit, TimePoint now) {
    if (!hasRoom(recent, limit, now)) {
        return false;
    }
    // Without a limit nothing is recorded, as no trimming would keep the list short.
    if (limit != 0) {
        recent.push_back(now);
    }
    return true;
}

void CallLimits::sweep(BySource& bySource, TimePoint now) {
    for (auto entry = bySource.begin(); entry != bySource.end();) {
        trim(entry->second, now);
        entry = entry->second.empty() ? bySource.erase(entry) : std::next(entry);
    }
}

void CallLimits::scheduleSweep(TimePoint now) {
    // Keeps the earlier time, so a steady stream of calls cannot put the sweep off. A source seen
    // at second 0 sets it to 60; one last seen at 30 survives that sweep and goes at the next, at
    // 120 or later.
    if (!m_nextSweep) {
        m_nextSweep = now + kRateWindow;
    }
}

void CallLimits::logUnloggedRefusals(DeskHistory& desk, std::string_view deskId, RouterActions& actions) {
    if (desk.unloggedRefusals == 0) {
        return;
    }
    logLine(actions, "call from " + std::string(deskId) + ": " +
                         withThousandsSeparators(desk.unloggedRefusals) +
                         (desk.unloggedRefusals == 1 ? " further refusal" : " further refusals"));
    desk.unloggedRefusals = 0;
}

}  // namespace kelvor::signal
