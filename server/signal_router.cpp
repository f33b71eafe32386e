#include "signal_router.h"

#include <algorithm>
#include <array>
#include <variant>

#include "protocol/message_codec.h"
#include "sanitized_text.h"
#include "session_id.h"

namespace kelvor::signal {

namespace {

constexpr std::uint16_t kPolicyViolation = 1008;
constexpr std::size_t kMaxProtocolBytes = 64;
constexpr std::size_t kMaxReasonBytes = 256;
constexpr std::chrono::minutes kRateWindow{1};
// The kinds of access a desk offers; a caller cannot make a callee show anything else.
constexpr std::array<std::string_view, 3> kAccessKinds{"Remote Desktop", "SSH Terminal",
                                                       "SFTP File Transfer"};

// Without a session id for the refusal of a request that never became a session.
std::string callError(std::string text, std::optional<std::string> sessionId = std::nullopt) {
    return protocol::encode(protocol::CallError{std::move(text), std::move(sessionId)});
}

std::string callLabel(std::uint64_t serial) {
    return "call #" + std::to_string(serial);
}

// 2133 as "2,133", for counts a person reads in the log.
std::string withThousandsSeparators(std::uint64_t number) {
    std::string digits = std::to_string(number);
    for (auto position = static_cast<std::ptrdiff_t>(digits.size()) - 3; position > 0; position -= 3) {
        digits.insert(static_cast<std::size_t>(position), 1, ',');
    }
    return digits;
}

}  // namespace

SignalRouter::SignalRouter(RouterOptions options, SessionIdGenerator newSessionId)
    : m_options(options), m_newSessionId(newSessionId ? std::move(newSessionId) : generateSessionId) {}

SignalRouter::Actions SignalRouter::registerDesk(ConnectionId connection, const RegistrationRequest& request,
                                                 const std::string& sourceAddress) {
    Actions actions;
    if (m_connectionByDeskId.contains(request.deskId)) {
        actions.push_back(
            {RouterAction::Kind::Close, connection,
             std::make_shared<const std::string>("Desk ID " + request.deskId + " is already online"),
             kPolicyViolation});
        log(actions,
            "desk " + request.deskId + " refused on #" + std::to_string(connection) + ": already online");
        return actions;
    }
    m_connectionByDeskId.emplace(request.deskId, connection);
    m_desks.emplace(connection, Desk{request.deskId, request.name, sourceAddress, {}, {}, {}, {}, 0});
    send(actions, connection,
         protocol::encode(protocol::Registered{request.deskId, std::to_string(m_desks.size())}));
    log(actions, "desk " + request.deskId + " registered on #" + std::to_string(connection) + " (" +
                     std::to_string(m_desks.size()) + " online)");
    return actions;
}

SignalRouter::Actions SignalRouter::receive(ConnectionId connection, std::string_view frame, TimePoint now) {
    Actions actions;
    const auto desk = m_desks.find(connection);
    if (desk == m_desks.end()) {
        ++m_droppedMessages;
        return actions;
    }
    protocol::DeskMessage message = protocol::decodeDeskMessage(frame);
    std::visit(protocol::Overloaded{
                   [&](const protocol::Proof&) { ++m_droppedMessages; },
                   [&](const protocol::CallRequest& request) {
                       callRequest(connection, desk->second, request, now, actions);
                   },
                   [&](const protocol::AcceptCall& accept) {
                       answer(connection, accept.sessionId, std::nullopt, actions);
                   },
                   [&](const protocol::RejectCall& reject) {
                       answer(connection, reject.sessionId, reject.reason, actions);
                   },
                   [&](const protocol::HangUp& hangUp) { hangup(connection, hangUp.sessionId, actions); },
                   [&](protocol::Relayed& relayed) { relay(connection, relayed, actions); },
                   [&](const protocol::Ignored&) { ++m_droppedMessages; },
                   [&](const protocol::DecodeError&) { ++m_malformedFrames; },
               },
               message);
    return actions;
}

void SignalRouter::dropMalformed() {
    ++m_malformedFrames;
}

void SignalRouter::callRequest(ConnectionId connection, Desk& desk, const protocol::CallRequest& request,
                               TimePoint now, Actions& actions) {
    // The target as written: the server matches registered IDs exactly.
    const std::string& target = request.targetDeskId.text();
    const auto refuse = [&](const std::string& text) {
        this->refuse(connection, desk, text, now, actions);
    };
    if (!allowPerMinute(desk.recentCallRequests, m_options.callRequestsPerMinute, now)) {
        refuse("Too many call requests. Try again in a minute.");
        return;
    }
    // One address may register any number of fresh Desk IDs, so it has an allowance of its own.
    if (!allowPerMinute(m_callRequestsByAddress[desk.sourceAddress],
                        m_options.callRequestsPerAddressPerMinute, now)) {
        refuse("Too many call requests from your address. Try again in a minute.");
        return;
    }
    std::string protocol = sanitizedText(request.protocol, kMaxProtocolBytes);
    if (protocol.empty()) {
        protocol = protocol::kDefaultProtocol;
    }
    if (std::find(kAccessKinds.begin(), kAccessKinds.end(), protocol) == kAccessKinds.end()) {
        refuse("Unknown kind of access. Choose Remote Desktop, SSH Terminal or SFTP File Transfer.");
        return;
    }
    if (target == desk.deskId) {
        refuse("You cannot call your own desk.");
        return;
    }
    const auto targetConnection = m_connectionByDeskId.find(target);
    if (targetConnection == m_connectionByDeskId.end()) {
        refuse(isValidDeskId(target) ? "Desk " + target + " is not online." : "That Desk ID does not exist.");
        return;
    }
    Desk& callee = m_desks.at(targetConnection->second);
    if (desk.sessionIds.size() >= m_options.maxSessionsPerDesk) {
        refuse("Too many open sessions.");
        return;
    }
    if (callee.sessionIds.size() >= m_options.maxSessionsPerDesk) {
        refuse("Desk " + callee.deskId + " is busy.");
        return;
    }
    const bool tooManyRinging = m_options.maxRingingPerDesk != 0 &&
                                ringingCalls(callee, targetConnection->second) >= m_options.maxRingingPerDesk;
    if (tooManyRinging ||
        !allowPerMinute(callee.recentIncomingCalls, m_options.incomingCallsPerMinute, now)) {
        refuse("Desk " + callee.deskId + " is receiving too many calls. Try again later.");
        return;
    }
    std::string sessionId = m_newSessionId();
    if (sessionId.empty() || m_sessions.contains(sessionId)) {
        refuse("The call could not be started.");
        return;
    }
    const std::uint64_t serial = m_nextSerial++;
    m_sessions.emplace(sessionId,
                       Session{SessionState::Ringing, connection, targetConnection->second, serial});
    m_ringDeadlines.emplace_back(now + m_options.ringTimeout, sessionId);
    desk.sessionIds.push_back(sessionId);
    callee.sessionIds.push_back(sessionId);
    // The caller is who the connection registered as, whatever the message claims.
    send(actions, connection,
         protocol::encode(protocol::CallingStatus{sessionId, callee.deskId, callee.name}));
    send(actions, targetConnection->second,
         protocol::encode(protocol::IncomingCall{sessionId, desk.deskId, desk.name, protocol}));
    log(actions,
        callLabel(serial) + ": " + desk.deskId + " -> " + callee.deskId + " ringing (" + protocol + ")");
}

void SignalRouter::answer(ConnectionId connection, const std::string& sessionId,
                          const std::optional<std::string>& rejection, Actions& actions) {
    const auto session = m_sessions.find(sessionId);
    if (session == m_sessions.end()) {
        // The call ended while this desk could not hear it (cancelled, timed out, or the desk was
        // reconnecting): tell it, or it would go on as if the session lived.
        send(actions, connection, protocol::encode(protocol::PeerHungUp{sessionId}));
        log(actions,
            "answer from desk " + m_desks.at(connection).deskId + " to a call that has ended: hangup sent");
        return;
    }
    if (session->second.state != SessionState::Ringing || session->second.callee != connection) {
        ++m_droppedMessages;
        return;
    }
    const ConnectionId caller = session->second.caller;
    const std::string label = callLabel(session->second.serial);
    if (!rejection) {
        session->second.state = SessionState::Live;
        send(actions, caller, protocol::encode(protocol::CallAccepted{sessionId}));
        log(actions, label + " accepted");
        return;
    }
    // An empty reason, given or left after cleaning, goes out as the default.
    send(actions, caller,
         protocol::encode(protocol::CallRejected{sessionId, sanitizedText(*rejection, kMaxReasonBytes)}));
    endSession(sessionId);
    log(actions, label + " rejected");
}

void SignalRouter::hangup(ConnectionId connection, const std::string& sessionId, Actions& actions) {
    const auto session = m_sessions.find(sessionId);
    const ConnectionId other = session == m_sessions.end() ? 0 : otherParty(session->second, connection);
    if (other == 0) {
        ++m_droppedMessages;
        return;
    }
    const std::string label = callLabel(session->second.serial);
    send(actions, other, protocol::encode(protocol::PeerHungUp{sessionId}));
    endSession(sessionId);
    log(actions, label + " hung up");
}

void SignalRouter::relay(ConnectionId connection, protocol::Relayed& message, Actions& actions) {
    const auto session = m_sessions.find(message.sessionId);
    const bool live = session != m_sessions.end() && session->second.state == SessionState::Live;
    const ConnectionId other = live ? otherParty(session->second, connection) : 0;
    if (other == 0) {
        ++m_droppedMessages;
        return;
    }
    send(actions, other, std::move(message.text));
}

SignalRouter::Actions SignalRouter::disconnect(ConnectionId connection) {
    Actions actions;
    const auto desk = m_desks.find(connection);
    if (desk == m_desks.end()) {
        return actions;
    }
    // endSession edits this list, so walk a copy.
    const std::vector<std::string> sessionIds = desk->second.sessionIds;
    for (const std::string& sessionId : sessionIds) {
        const Session& session = m_sessions.at(sessionId);
        send(actions, otherParty(session, connection), protocol::encode(protocol::PeerLeft{sessionId}));
        log(actions, callLabel(session.serial) + " ended: " + desk->second.deskId + " left");
        endSession(sessionId);
    }
    logUnloggedRefusals(desk->second, actions);
    // The address's allowance outlives the desk only while it still counts something.
    if (const auto address = m_callRequestsByAddress.find(desk->second.sourceAddress);
        address != m_callRequestsByAddress.end() && address->second.empty()) {
        m_callRequestsByAddress.erase(address);
    }
    const std::string deskId = desk->second.deskId;
    m_connectionByDeskId.erase(deskId);
    m_desks.erase(desk);
    log(actions, "desk " + deskId + " offline (" + std::to_string(m_desks.size()) + " online)");
    return actions;
}

SignalRouter::Actions SignalRouter::expireRinging(TimePoint now) {
    Actions actions;
    while (!m_ringDeadlines.empty() && m_ringDeadlines.front().first <= now) {
        const std::string sessionId = std::move(m_ringDeadlines.front().second);
        m_ringDeadlines.pop_front();
        const auto session = m_sessions.find(sessionId);
        if (session == m_sessions.end() || session->second.state != SessionState::Ringing) {
            continue;
        }
        const Desk& callee = m_desks.at(session->second.callee);
        send(actions, session->second.caller,
             callError("No answer from desk " + callee.deskId + ".", sessionId));
        send(actions, session->second.callee, protocol::encode(protocol::PeerHungUp{sessionId}));
        log(actions, callLabel(session->second.serial) + " not answered");
        endSession(sessionId);
    }
    return actions;
}

std::optional<SignalRouter::TimePoint> SignalRouter::nextRingDeadline() const {
    if (m_ringDeadlines.empty()) {
        return std::nullopt;
    }
    return m_ringDeadlines.front().first;
}

bool SignalRouter::allowPerMinute(RecentTimes& recent, std::size_t limit, TimePoint now) {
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

std::size_t SignalRouter::ringingCalls(const Desk& callee, ConnectionId calleeConnection) const {
    return static_cast<std::size_t>(
        std::count_if(callee.sessionIds.begin(), callee.sessionIds.end(), [&](const std::string& sessionId) {
            const Session& session = m_sessions.at(sessionId);
            return session.state == SessionState::Ringing && session.callee == calleeConnection;
        }));
}

void SignalRouter::refuse(ConnectionId connection, Desk& desk, const std::string& text, TimePoint now,
                          Actions& actions) {
    send(actions, connection, callError(text));
    // A desk that floods must not flood the log as well.
    if (desk.lastRefusalLogged && now - *desk.lastRefusalLogged < kRateWindow) {
        ++desk.unloggedRefusals;
        return;
    }
    logUnloggedRefusals(desk, actions);
    desk.lastRefusalLogged = now;
    log(actions, "call from " + desk.deskId + " refused: " + text);
}

void SignalRouter::logUnloggedRefusals(Desk& desk, Actions& actions) {
    if (desk.unloggedRefusals == 0) {
        return;
    }
    log(actions, "call from " + desk.deskId + ": " + withThousandsSeparators(desk.unloggedRefusals) +
                     (desk.unloggedRefusals == 1 ? " further refusal" : " further refusals"));
    desk.unloggedRefusals = 0;
}

ConnectionId SignalRouter::otherParty(const Session& session, ConnectionId connection) {
    if (session.caller == connection) {
        return session.callee;
    }
    return session.callee == connection ? session.caller : 0;
}

void SignalRouter::endSession(const std::string& sessionId) {
    const auto session = m_sessions.find(sessionId);
    if (session == m_sessions.end()) {
        return;
    }
    for (const ConnectionId party : {session->second.caller, session->second.callee}) {
        const auto desk = m_desks.find(party);
        if (desk != m_desks.end()) {
            std::erase(desk->second.sessionIds, sessionId);
        }
    }
    m_sessions.erase(session);
}

void SignalRouter::send(Actions& actions, ConnectionId connection, std::string text) {
    actions.push_back(
        {RouterAction::Kind::Send, connection, std::make_shared<const std::string>(std::move(text)), 0});
}

void SignalRouter::log(Actions& actions, std::string line) {
    actions.push_back({RouterAction::Kind::Log, 0, std::make_shared<const std::string>(std::move(line)), 0});
}

}  // namespace kelvor::signal
