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
    for (auto position = static_cast<std::ptrdiff_t>(digits.size()) - 3; position > 0; position -= 3) {
        digits.insert(static_cast<std::size_t>(position), 1, ',');
    }
    return digits;
}

}  // namespace

CallLimits::CallLimits(const RouterOptions& options) : m_options(options) {}

std::optional<std::string> CallLimits::admitRequest(ConnectionId caller, const std::string& sourceAddress,
                                                    TimePoint now) {
    if (!allowPerMinute(m_desks[caller].callRequests, m_options.callRequestsPerMinute, now)) {
        return std::string(protocol::kTooManyCallRequests);
    }
    // One address may register any number of fresh Desk IDs, so it has an allowance of its own.
    if (!allowPerMinute(m_callRequestsByAddress[sourceAddress], m_options.callRequestsPerAddressPerMinute,
                        now)) {
        return std::string(protocol::kTooManyCallRequestsFromAddress);
    }
    return std::nullopt;
}

std::optional<std::string> CallLimits::admitCall(const CallAttempt& attempt, TimePoint now) {
    if (attempt.callerSessions >= m_options.maxSessionsPerDesk) {
        return std::string(protocol::kTooManyOpenSessions);
    }
    if (attempt.calleeSessions >= m_options.maxSessionsPerDesk) {
        return protocol::deskBusy(attempt.calleeDeskId);
    }
    const bool tooManyRinging =
        m_options.maxRingingPerDesk != 0 && attempt.calleeRinging >= m_options.maxRingingPerDesk;
    if (tooManyRinging ||
        !allowPerMinute(m_desks[attempt.callee].incomingCalls, m_options.incomingCallsPerMinute, now)) {
        return protocol::deskReceivingTooManyCalls(attempt.calleeDeskId);
    }
    return std::nullopt;
}

void CallLimits::refuse(ConnectionId caller, std::string_view deskId, std::string_view text, TimePoint now,
                        RouterActions& actions) {
    sendFrame(actions, caller, protocol::encode(protocol::CallError{std::string(text), std::nullopt}));
    // A desk that floods must not flood the log as well.
    DeskHistory& desk = m_desks[caller];
    if (desk.lastRefusalLogged && now - *desk.lastRefusalLogged < kRateWindow) {
        ++desk.unloggedRefusals;
        return;
    }
    logUnloggedRefusals(desk, deskId, actions);
    desk.lastRefusalLogged = now;
    logLine(actions, "call from " + std::string(deskId) + " refused: " + std::string(text));
}

void CallLimits::forget(ConnectionId connection, std::string_view deskId, const std::string& sourceAddress,
                        RouterActions& actions) {
    if (const auto desk = m_desks.find(connection); desk != m_desks.end()) {
        logUnloggedRefusals(desk->second, deskId, actions);
        m_desks.erase(desk);
    }
    // The address's allowance outlives the desk only while it still counts something.
    if (const auto address = m_callRequestsByAddress.find(sourceAddress);
        address != m_callRequestsByAddress.end() && address->second.empty()) {
        m_callRequestsByAddress.erase(address);
    }
}

bool CallLimits::allowPerMinute(RecentTimes& recent, std::size_t limit, TimePoint now) {
    if (limit == 0) {
        return true;
    }
    recent.erase(recent.begin(), std::find_if(recent.begin(), recent.end(),
                                              [&](TimePoint time) { return time > now - kRateWindow; }));
    if (recent.size() >= limit) {
        return false;
    }
    recent.push_back(now);
    return true;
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
