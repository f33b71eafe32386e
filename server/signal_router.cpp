#include "signal_router.h"

#include <algorithm>
#include <variant>

#include "protocol/access_kind.h"
#include "protocol/call_errors.h"
#include "protocol/desk_proof.h"
#include "protocol/frame_type.h"
#include "protocol/message_codec.h"
#include "protocol/message_types.h"
#include "protocol/refusals.h"
#include "sanitized_text.h"
#include "session_id.h"

namespace kelvor::signal {

namespace {

constexpr std::uint16_t kNormalClosure = 1000;
constexpr std::uint16_t kPolicyViolation = 1008;
constexpr std::uint16_t kInternalError = 1011;
constexpr std::size_t kMaxProtocolBytes = 64;
constexpr std::size_t kMaxReasonBytes = 256;
constexpr std::chrono::minutes kRateWindow{1};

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

SignalRouter::SignalRouter(RouterOptions options, DeskOwnership& ownership, SessionIdGenerator newSessionId,
                           WallClockReader wallClock)
    : m_options(options)
    , m_ownership(ownership)
    , m_newSessionId(newSessionId ? std::move(newSessionId) : generateSessionId)
    , m_wallClock(wallClock ? std::move(wallClock) : [] { return WallClock::now(); }) {}

SignalRouter::Actions SignalRouter::challengeDesk(ConnectionId connection, const RegistrationRequest& request,
                                                  const std::string& sourceAddress, TimePoint now) {
    Actions actions;
    std::string nonce = protocol::randomNonce();
    if (nonce.empty()) {
        close(actions, connection, kInternalError, std::string(protocol::kServerError));
        log(actions, "desk " + request.deskId + " dropped on #" + std::to_string(connection) +
                         ": no random nonce for its challenge");
        return actions;
    }
    send(actions, connection, protocol::encode(protocol::Challenge{nonce}));
    m_proving.insert_or_assign(connection, ProvingDesk{request, sourceAddress, std::move(nonce)});
    m_proofDeadlines.emplace_back(now + m_options.proofTimeout, connection);
    return actions;
}

SignalRouter::Actions SignalRouter::receive(ConnectionId connection, std::string_view frame, TimePoint now) {
    Actions actions;
    const auto desk = m_desks.find(connection);
    if (desk == m_desks.end()) {
        if (m_proving.contains(connection)) {
            prove(connection, frame, actions);
        } else {
            ++m_droppedMessages;
        }
        return actions;
    }
    protocol::DeskMessage message = protocol::decodeDeskMessage(frame);
    std::visit(protocol::Overloaded{
                   [&](const protocol::Proof&) {
                       close(actions, connection, kPolicyViolation, std::string(protocol::kUnexpectedProof));
                       log(actions, "desk " + desk->second.deskId + " dropped on #" +
                                        std::to_string(connection) + ": unexpected proof");
                       detach(desk, actions);
                   },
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

void SignalRouter::prove(ConnectionId connection, std::string_view frame, Actions& actions) {
    const auto proving = m_proving.find(connection);
    const std::string& deskId = proving->second.request.deskId;
    const auto refuse = [&](std::string_view reason) {
        refuseProving(proving, std::string(reason), actions);
    };
    protocol::DeskMessage message = protocol::decodeDeskMessage(frame);
    auto* proof = std::get_if<protocol::Proof>(&message);
    if (proof == nullptr) {
        const bool malformedProof = std::holds_alternative<protocol::DecodeError>(message) &&
                                    protocol::frameType(frame) == protocol::kProofType;
        refuse(malformedProof ? protocol::kInvalidProof : protocol::kExpectedProof);
        return;
    }
    if (!protocol::verifySignature(proof->publicKey,
                                   protocol::proofMessage(protocol::DeskId(deskId), proving->second.nonce),
                                   proof->signature)) {
        refuse(protocol::kInvalidProof);
        return;
    }
    // Online under another key can only mean that key owns it: a binding is never released while
    // its desk is online.
    const auto online = m_connectionByDeskId.find(deskId);
    if (online != m_connectionByDeskId.end()) {
        const auto previous = m_desks.find(online->second);
        if (previous->second.publicKey != proof->publicKey) {
            refuse(protocol::kDeskIdOwnedElsewhere);
            return;
        }
        close(actions, online->second, kNormalClosure, std::string(protocol::kReplacedByNewerConnection));
        log(actions, "desk " + deskId + " on #" + std::to_string(online->second) + " replaced by #" +
                         std::to_string(connection));
        detach(previous, actions);
    }
    if (m_ownership.claim(deskId, proof->publicKey, m_wallClock()) == DeskOwnership::Claim::Refused) {
        refuse(protocol::kDeskIdOwnedElsewhere);
        return;
    }
    ProvingDesk proven = std::move(proving->second);
    m_proving.erase(proving);
    dropSettledDeadlines();
    registerDesk(connection, std::move(proven), std::move(proof->publicKey), actions);
}

void SignalRouter::refuseProving(std::unordered_map<ConnectionId, ProvingDesk>::iterator proving,
                                 std::string reason, Actions& actions) {
    const ConnectionId connection = proving->first;
    log(actions, "desk " + proving->second.request.deskId + " refused on #" + std::to_string(connection) +
                     ": " + reason);
    close(actions, connection, kPolicyViolation, std::move(reason));
    m_proving.erase(proving);
    dropSettledDeadlines();
}

void SignalRouter::dropSettledDeadlines() {
    while (!m_proofDeadlines.empty() && !m_proving.contains(m_proofDeadlines.front().second)) {
        m_proofDeadlines.pop_front();
    }
}

void SignalRouter::registerDesk(ConnectionId connection, ProvingDesk proving, std::string publicKey,
                                Actions& actions) {
    Desk desk;
    desk.deskId = std::move(proving.request.deskId);
    desk.name = std::move(proving.request.name);
    desk.sourceAddress = std::move(proving.sourceAddress);
    desk.publicKey = std::move(publicKey);
    const std::string& deskId = m_desks.emplace(connection, std::move(desk)).first->second.deskId;
    m_connectionByDeskId.emplace(deskId, connection);
    send(actions, connection,
         protocol::encode(protocol::Registered{protocol::DeskId(deskId), std::to_string(m_desks.size())}));
    log(actions, "desk " + deskId + " registered on #" + std::to_string(connection) + " (" +
                     std::to_string(m_desks.size()) + " online)");
}

void SignalRouter::dropMalformed() {
    ++m_malformedFrames;
}

void SignalRouter::callRequest(ConnectionId connection, Desk& desk, const protocol::CallRequest& request,
                               TimePoint now, Actions& actions) {
    // The target as written: the server matches registered IDs exactly.
    const std::string& target = request.targetDeskId.text();
    const auto refuse = [&](std::string_view text) {
        this->refuse(connection, desk, text, now, actions);
    };
    if (!allowPerMinute(desk.recentCallRequests, m_options.callRequestsPerMinute, now)) {
        refuse(protocol::kTooManyCallRequests);
        return;
    }
    // One address may register any number of fresh Desk IDs, so it has an allowance of its own.
    if (!allowPerMinute(m_callRequestsByAddress[desk.sourceAddress],
                        m_options.callRequestsPerAddressPerMinute, now)) {
        refuse(protocol::kTooManyCallRequestsFromAddress);
        return;
    }
    std::string protocol = sanitizedText(request.protocol, kMaxProtocolBytes);
    if (protocol.empty()) {
        protocol = protocol::kDefaultProtocol;
    }
    // Only the kinds of access a desk offers: a caller cannot make a callee show anything else.
    if (!protocol::accessKindFromWire(protocol)) {
        refuse(protocol::kUnknownAccessKind);
        return;
    }
    if (target == desk.deskId) {
        refuse(protocol::kCallingOwnDesk);
        return;
    }
    const auto targetConnection = m_connectionByDeskId.find(target);
    if (targetConnection == m_connectionByDeskId.end()) {
        if (request.targetDeskId.isValid()) {
            refuse(protocol::deskNotOnline(target));
        } else {
            refuse(protocol::kNoSuchDeskId);
        }
        return;
    }
    Desk& callee = m_desks.at(targetConnection->second);
    if (desk.sessionIds.size() >= m_options.maxSessionsPerDesk) {
        refuse(protocol::kTooManyOpenSessions);
        return;
    }
    if (callee.sessionIds.size() >= m_options.maxSessionsPerDesk) {
        refuse(protocol::deskBusy(callee.deskId));
        return;
    }
    const bool tooManyRinging = m_options.maxRingingPerDesk != 0 &&
                                ringingCalls(callee, targetConnection->second) >= m_options.maxRingingPerDesk;
    if (tooManyRinging ||
        !allowPerMinute(callee.recentIncomingCalls, m_options.incomingCallsPerMinute, now)) {
        refuse(protocol::deskReceivingTooManyCalls(callee.deskId));
        return;
    }
    std::string sessionId = m_newSessionId();
    if (sessionId.empty() || m_sessions.contains(sessionId)) {
        refuse(protocol::kCallNotStarted);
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
         protocol::encode(protocol::CallingStatus{sessionId, protocol::DeskId(callee.deskId), callee.name}));
    send(actions, targetConnection->second,
         protocol::encode(
             protocol::IncomingCall{sessionId, protocol::DeskId(desk.deskId), desk.name, protocol}));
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
    if (m_proving.erase(connection) != 0) {
        dropSettledDeadlines();
    }
    const auto desk = m_desks.find(connection);
    if (desk == m_desks.end()) {
        return actions;
    }
    m_ownership.touch(desk->second.deskId, m_wallClock());
    detach(desk, actions);
    return actions;
}

void SignalRouter::detach(std::unordered_map<ConnectionId, Desk>::iterator desk, Actions& actions) {
    const ConnectionId connection = desk->first;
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
}

SignalRouter::Actions SignalRouter::expire(TimePoint now) {
    Actions actions;
    expireRinging(now, actions);
    expireProofs(now, actions);
    return actions;
}

void SignalRouter::expireProofs(TimePoint now, Actions& actions) {
    while (!m_proofDeadlines.empty() && m_proofDeadlines.front().first <= now) {
        const ConnectionId connection = m_proofDeadlines.front().second;
        m_proofDeadlines.pop_front();
        const auto proving = m_proving.find(connection);
        if (proving != m_proving.end()) {
            refuseProving(proving, std::string(protocol::kProofTimeout), actions);
        }
    }
}

void SignalRouter::expireRinging(TimePoint now, Actions& actions) {
    while (!m_ringDeadlines.empty() && m_ringDeadlines.front().first <= now) {
        const std::string sessionId = std::move(m_ringDeadlines.front().second);
        m_ringDeadlines.pop_front();
        const auto session = m_sessions.find(sessionId);
        if (session == m_sessions.end() || session->second.state != SessionState::Ringing) {
            continue;
        }
        const Desk& callee = m_desks.at(session->second.callee);
        send(actions, session->second.caller,
             callError(protocol::noAnswerFromDesk(callee.deskId), sessionId));
        send(actions, session->second.callee, protocol::encode(protocol::PeerHungUp{sessionId}));
        log(actions, callLabel(session->second.serial) + " not answered");
        endSession(sessionId);
    }
}

std::optional<SignalRouter::TimePoint> SignalRouter::nextDeadline() const {
    std::optional<TimePoint> next;
    if (!m_ringDeadlines.empty()) {
        next = m_ringDeadlines.front().first;
    }
    if (!m_proofDeadlines.empty() && (!next || m_proofDeadlines.front().first < *next)) {
        next = m_proofDeadlines.front().first;
    }
    return next;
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

void SignalRouter::refuse(ConnectionId connection, Desk& desk, std::string_view text, TimePoint now,
                          Actions& actions) {
    send(actions, connection, callError(std::string(text)));
    // A desk that floods must not flood the log as well.
    if (desk.lastRefusalLogged && now - *desk.lastRefusalLogged < kRateWindow) {
        ++desk.unloggedRefusals;
        return;
    }
    logUnloggedRefusals(desk, actions);
    desk.lastRefusalLogged = now;
    log(actions, "call from " + desk.deskId + " refused: " + std::string(text));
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

void SignalRouter::close(Actions& actions, ConnectionId connection, std::uint16_t code, std::string reason) {
    actions.push_back({RouterAction::Kind::Close, connection,
                       std::make_shared<const std::string>(std::move(reason)), code});
}

void SignalRouter::log(Actions& actions, std::string line) {
    actions.push_back({RouterAction::Kind::Log, 0, std::make_shared<const std::string>(std::move(line)), 0});
}

}  // namespace kelvor::signal
