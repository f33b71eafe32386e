#include "signal_router.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "sanitized_text.h"
#include "session_id.h"

namespace kelvor::signal {

namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

constexpr std::uint16_t kPolicyViolation = 1008;
constexpr std::size_t kMaxProtocolBytes = 64;
constexpr std::size_t kMaxReasonBytes = 256;
constexpr std::chrono::minutes kRateWindow{1};

const std::string* stringMember(const Json& message, const char* key) {
    const auto member = message.find(key);
    if (member == message.end() || !member->is_string()) {
        return nullptr;
    }
    return &member->get_ref<const std::string&>();
}

std::string encoded(const OrderedJson& message) {
    return message.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string sessionMessage(const char* type, const std::string& sessionId) {
    return encoded(OrderedJson{{"type", type}, {"sessionId", sessionId}});
}

std::string callError(const std::string& text) {
    return encoded(OrderedJson{{"type", "call-error"}, {"message", text}});
}

bool isRelayedType(const std::string& type) {
    return type == "offer" || type == "answer" || type == "candidate" || type == "input" || type == "ready";
}

std::string callLabel(std::uint64_t serial) {
    return "call #" + std::to_string(serial);
}

}  // namespace

SignalRouter::SignalRouter(RouterOptions options, SessionIdGenerator newSessionId)
    : m_options(options), m_newSessionId(newSessionId ? std::move(newSessionId) : generateSessionId) {}

SignalRouter::Actions SignalRouter::registerDesk(ConnectionId connection,
                                                 const RegistrationRequest& request) {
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
    m_desks.emplace(connection, Desk{request.deskId, request.name, {}, {}});
    send(actions, connection,
         encoded(OrderedJson{
             {"type", "registered"}, {"deskId", request.deskId}, {"totalOnline", m_desks.size()}}));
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
    const Json message = Json::parse(frame.begin(), frame.end(), nullptr, false);
    const std::string* type = message.is_object() ? stringMember(message, "type") : nullptr;
    if (type == nullptr) {
        ++m_malformedFrames;
        return actions;
    }
    if (*type == "call-request") {
        callRequest(connection, desk->second, message, now, actions);
        return actions;
    }
    const bool isAnswer = *type == "call-accepted" || *type == "call-rejected";
    if (!isAnswer && *type != "hangup" && !isRelayedType(*type)) {
        ++m_droppedMessages;
        return actions;
    }
    const std::string* sessionId = stringMember(message, "sessionId");
    if (sessionId == nullptr) {
        ++m_malformedFrames;
    } else if (isAnswer) {
        answer(connection, *type == "call-accepted", message, actions);
    } else if (*type == "hangup") {
        hangup(connection, *sessionId, actions);
    } else {
        relay(connection, *sessionId, frame, actions);
    }
    return actions;
}

void SignalRouter::dropMalformed() {
    ++m_malformedFrames;
}

void SignalRouter::callRequest(ConnectionId connection, Desk& desk, const Json& message, TimePoint now,
                               Actions& actions) {
    const std::string* target = stringMember(message, "targetDeskId");
    if (target == nullptr) {
        ++m_malformedFrames;
        return;
    }
    const auto refuse = [&](const std::string& text) {
        send(actions, connection, callError(text));
        log(actions, "call from " + desk.deskId + " refused: " + text);
    };
    if (!allowCallRequest(desk, now)) {
        refuse("Too many call requests. Try again in a minute.");
        return;
    }
    if (*target == desk.deskId) {
        refuse("You cannot call your own desk.");
        return;
    }
    const auto targetConnection = m_connectionByDeskId.find(*target);
    if (targetConnection == m_connectionByDeskId.end()) {
        refuse(isValidDeskId(*target) ? "Desk " + *target + " is not online."
                                      : "That Desk ID does not exist.");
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
    std::string sessionId = m_newSessionId();
    if (sessionId.empty() || m_sessions.contains(sessionId)) {
        refuse("The call could not be started.");
        return;
    }
    const std::string* requestedProtocol = stringMember(message, "protocol");
    std::string protocol =
        requestedProtocol ? sanitizedText(*requestedProtocol, kMaxProtocolBytes) : std::string{};
    if (protocol.empty()) {
        protocol = "Remote Desktop";
    }
    const std::uint64_t serial = m_nextSerial++;
    m_sessions.emplace(sessionId,
                       Session{SessionState::Ringing, connection, targetConnection->second, serial});
    m_ringDeadlines.emplace_back(now + m_options.ringTimeout, sessionId);
    desk.sessionIds.push_back(sessionId);
    callee.sessionIds.push_back(sessionId);
    // The caller is who the connection registered as, whatever the message claims.
    send(actions, connection,
         encoded(OrderedJson{{"type", "calling"},
                             {"sessionId", sessionId},
                             {"targetDeskId", callee.deskId},
                             {"targetName", callee.name}}));
    send(actions, targetConnection->second,
         encoded(OrderedJson{{"type", "incoming-call"},
                             {"sessionId", sessionId},
                             {"callerDeskId", desk.deskId},
                             {"callerName", desk.name},
                             {"protocol", protocol}}));
    log(actions,
        callLabel(serial) + ": " + desk.deskId + " -> " + callee.deskId + " ringing (" + protocol + ")");
}

void SignalRouter::answer(ConnectionId connection, bool accepted, const Json& message, Actions& actions) {
    const std::string& sessionId = *stringMember(message, "sessionId");
    const auto session = m_sessions.find(sessionId);
    if (session == m_sessions.end() || session->second.state != SessionState::Ringing ||
        session->second.callee != connection) {
        ++m_droppedMessages;
        return;
    }
    const ConnectionId caller = session->second.caller;
    const std::string label = callLabel(session->second.serial);
    if (accepted) {
        session->second.state = SessionState::Live;
        send(actions, caller, sessionMessage("call-accepted", sessionId));
        log(actions, label + " accepted");
        return;
    }
    const std::string* givenReason = stringMember(message, "reason");
    std::string reason = givenReason ? sanitizedText(*givenReason, kMaxReasonBytes) : std::string{};
    if (reason.empty()) {
        reason = "Declined by remote user";
    }
    send(actions, caller,
         encoded(OrderedJson{{"type", "call-rejected"}, {"sessionId", sessionId}, {"reason", reason}}));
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
    send(actions, other, sessionMessage("hangup", sessionId));
    endSession(sessionId);
    log(actions, label + " hung up");
}

void SignalRouter::relay(ConnectionId connection, const std::string& sessionId, std::string_view frame,
                         Actions& actions) {
    const auto session = m_sessions.find(sessionId);
    const bool live = session != m_sessions.end() && session->second.state == SessionState::Live;
    const ConnectionId other = live ? otherParty(session->second, connection) : 0;
    if (other == 0) {
        ++m_droppedMessages;
        return;
    }
    send(actions, other, std::string(frame));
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
        send(actions, otherParty(session, connection), sessionMessage("peer-left", sessionId));
        log(actions, callLabel(session.serial) + " ended: " + desk->second.deskId + " left");
        endSession(sessionId);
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
        send(actions, session->second.caller, callError("No answer from desk " + callee.deskId + "."));
        send(actions, session->second.callee, sessionMessage("hangup", sessionId));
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

bool SignalRouter::allowCallRequest(Desk& desk, TimePoint now) {
    if (m_options.callRequestsPerMinute == 0) {
        return true;
    }
    auto& recent = desk.recentCallRequests;
    recent.erase(recent.begin(), std::find_if(recent.begin(), recent.end(),
                                              [&](TimePoint time) { return time > now - kRateWindow; }));
    if (recent.size() >= m_options.callRequestsPerMinute) {
        return false;
    }
    recent.push_back(now);
    return true;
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
