#include "node_calls.h"

#include <algorithm>
#include <utility>

#include "node_id.h"
#include "protocol/call_errors.h"
#include "protocol/message_codec.h"
#include "protocol/refusals.h"
#include "sanitized_text.h"
#include "session_id.h"

namespace kelvor::signal {

namespace {

using Type = NodeMessage::Type;

constexpr std::size_t kMaxReasonBytes = 256;

// Apart from the router's own "call #N": both count from 1.
std::string label(const auto& call) {
    return "node call #" + std::to_string(call.serial);
}

NodeMessage about(Type type, const std::string& sessionId) {
    NodeMessage message;
    message.type = type;
    message.sessionId = sessionId;
    return message;
}

}  // namespace

NodeCalls::NodeCalls(const RouterOptions& options, DeskRegistry& desks, CallLimits& limits,
                     SessionTable& sessions, SessionTable::SessionIdGenerator newSessionId)
    : m_nodeId(options.nodeId)
    , m_ringTimeout(options.ringTimeout)
    , m_maxSessionsPerDesk(options.maxSessionsPerDesk)
    , m_desks(desks)
    , m_limits(limits)
    , m_sessions(sessions)
    , m_newSessionId(newSessionId ? std::move(newSessionId) : generateSessionId) {}

void NodeCalls::call(ConnectionId caller, const DeskRegistry::OnlineDesk& desk, const std::string& target,
                     const std::string& protocol, const std::string& source, TimePoint now,
                     RouterActions& actions) {
    if (!m_reachable) {
        m_limits.refuse(caller, desk.deskId, protocol::kOtherServersUnreachable, now, actions);
        return;
    }
    if (m_sessions.sessionsOf(caller) + sessionsOf(caller) >= m_maxSessionsPerDesk) {
        m_limits.refuse(caller, desk.deskId, protocol::kTooManyOpenSessions, now, actions);
        return;
    }
    const std::uint64_t ticket = m_nextTicket++;
    m_lookups.emplace(ticket,
                      Lookup{caller, desk.deskId, desk.name, target, protocol, source, desk.publicKey});
    m_lookupDeadlines.emplace_back(now + kLookupTimeout, ticket);
    locateDesk(actions, target, ticket);
}

void NodeCalls::located(std::uint64_t ticket, const Whereabouts& where, TimePoint now,
                        RouterActions& actions) {
    const auto found = m_lookups.find(ticket);
    if (found == m_lookups.end()) {
        return;
    }
    const Lookup lookup = std::move(found->second);
    m_lookups.erase(found);
    const DeskRegistry::OnlineDesk* caller = m_desks.online(lookup.caller);
    if (caller == nullptr || caller->deskId != lookup.callerDeskId) {
        return;
    }
    if (!m_reachable || where.kind == Whereabouts::Kind::Unknown) {
        m_limits.refuse(lookup.caller, lookup.callerDeskId, protocol::kOtherServersUnreachable, now, actions);
        return;
    }
    // A lease naming this node belongs to a desk that has just left, or not yet arrived.
    if (where.kind == Whereabouts::Kind::Nowhere || where.node == m_nodeId || !isNodeId(where.node)) {
        m_limits.refuse(lookup.caller, lookup.callerDeskId, protocol::deskNotOnline(lookup.target), now,
                        actions);
        return;
    }
    std::string sessionId = m_newSessionId();
    if (sessionId.empty() || m_sessions.contains(sessionId) || m_calls.contains(sessionId)) {
        m_limits.refuse(lookup.caller, lookup.callerDeskId, protocol::kCallNotStarted, now, actions);
        return;
    }
    Call call{.role = Role::Caller,
              .state = State::Asking,
              .party = lookup.caller,
              .partyDeskId = lookup.callerDeskId,
              .otherDeskId = lookup.target,
              .node = where.node,
              .serial = m_nextSerial++,
              .deadline = now + m_ringTimeout};
    logLine(actions, label(call) + ": " + lookup.callerDeskId + " -> " + lookup.target + " on node " +
                         where.node + " (" + lookup.protocol + ")");
    NodeMessage ring = about(Type::Call, sessionId);
    ring.callerDeskId = lookup.callerDeskId;
    ring.calleeDeskId = lookup.target;
    ring.protocol = lookup.protocol;
    ring.source = lookup.source;
    ring.name = lookup.callerName;
    ring.publicKey = lookup.publicKey;
    tell(actions, where.node, std::move(ring));
    open(sessionId, std::move(call));
}

void NodeCalls::fromNode(std::string_view payload, TimePoint now, RouterActions& actions) {
    if (!enabled()) {
        return;
    }
    std::optional<NodeMessage> message = decodeNodeMessage(payload);
    if (!message || message->from == m_nodeId) {
        ++m_malformedMessages;
        return;
    }
    if (message->type == Type::Call) {
        incoming(*message, now, actions);
        return;
    }
    if (message->type == Type::CloseDesk) {
        // Its disconnect ends its calls and gives up its lease, which names the other node already.
        if (const std::optional<ConnectionId> desk = m_desks.connectionOf(message->calleeDeskId)) {
            closeConnection(actions, *desk, protocol::kReplacedCode,
                            std::string(protocol::kReplacedByNewerConnection));
            logLine(actions, "desk " + message->calleeDeskId + " on #" + std::to_string(*desk) +
                                 " replaced on node " + message->from);
        }
        return;
    }
    const auto call = m_calls.find(message->sessionId);
    if (call == m_calls.end() && message->type == Type::Check) {
        tell(actions, message->from, about(Type::Left, message->sessionId));
        return;
    }
    // Only the node a call was set up with speaks for its other party.
    if (call == m_calls.end() || call->second.node != message->from) {
        ++m_droppedMessages;
        return;
    }
    fromOtherParty(call, *message, now, actions);
}

void NodeCalls::incoming(const NodeMessage& message, TimePoint now, RouterActions& actions) {
    if (m_sessions.contains(message.sessionId) || m_calls.contains(message.sessionId)) {
        ++m_malformedMessages;
        return;
    }
    const auto refuseCall = [&](std::string text) {
        NodeMessage refused = about(Type::Refused, message.sessionId);
        refused.text = std::move(text);
        tell(actions, message.from, std::move(refused));
    };
    const std::optional<ConnectionId> callee = m_desks.connectionOf(message.calleeDeskId);
    if (!callee) {
        refuseCall(protocol::deskNotOnline(message.calleeDeskId));
        return;
    }
    // The caller's node has counted the caller's own sessions and requests.
    if (const auto refusal =
            m_limits.admitCall({.callee = *callee,
                                .calleeDeskId = message.calleeDeskId,
                                .callerSource = message.source,
                                .callerSessions = 0,
                                .calleeSessions = m_sessions.sessionsOf(*callee) + sessionsOf(*callee),
                                .calleeRinging = m_sessions.ringingAt(*callee) + ringingAt(*callee)},
                               now)) {
        refuseCall(*refusal);
        return;
    }
    const DeskRegistry::OnlineDesk& desk = *m_desks.online(*callee);
    Call call{.role = Role::Callee,
              .state = State::Ringing,
              .party = *callee,
              .partyDeskId = desk.deskId,
              .otherDeskId = message.callerDeskId,
              .node = message.from,
              .serial = m_nextSerial++,
              .deadline = now + m_ringTimeout + kCalleeRingGrace};
    sendFrame(
        actions, *callee,
        protocol::encode(protocol::IncomingCall{message.sessionId, protocol::DeskId(message.callerDeskId),
                                                message.name, message.protocol, message.publicKey}));
    NodeMessage ringing = about(Type::Ringing, message.sessionId);
    ringing.name = desk.name;
    tell(actions, message.from, std::move(ringing));
    logLine(actions, label(call) + ": " + message.callerDeskId + " on node " + message.from + " -> " +
                         desk.deskId + " ringing (" + message.protocol + ")");
    open(message.sessionId, std::move(call));
}

void NodeCalls::fromOtherParty(Calls::iterator call, const NodeMessage& message, TimePoint now,
                               RouterActions& actions) {
    Call& entry = call->second;
    const std::string& sessionId = call->first;
    const bool asking = entry.state == State::Asking;
    const bool ringingHere = entry.role == Role::Caller && entry.state == State::Ringing;
    switch (message.type) {
        case Type::Ringing:
            if (!asking) {
                break;
            }
            entry.state = State::Ringing;
            sendFrame(actions, entry.party,
                      protocol::encode(protocol::CallingStatus{sessionId, protocol::DeskId(entry.otherDeskId),
                                                               message.name}));
            return;
        case Type::Refused:
            if (!asking) {
                break;
            }
            m_limits.refuse(entry.party, entry.partyDeskId,
                            message.text.empty() ? std::string(protocol::kCallNotStarted) : message.text, now,
                            actions);
            logLine(actions, label(entry) + " refused on node " + entry.node);
            end(call);
            return;
        case Type::Accepted:
            if (!ringingHere) {
                break;
            }
            entry.state = State::Live;
            sendFrame(actions, entry.party,
                      protocol::encode(protocol::CallAccepted{sessionId, message.publicKey}));
            logLine(actions, label(entry) + " accepted");
            return;
        case Type::Rejected:
            if (!ringingHere) {
                break;
            }
            sendFrame(actions, entry.party,
                      protocol::encode(protocol::CallRejected{sessionId, message.text}));
            logLine(actions, label(entry) + " rejected");
            end(call);
            return;
        case Type::HangUp:
        case Type::Left:
            if (asking) {
                m_limits.refuse(entry.party, entry.partyDeskId, protocol::deskNotOnline(entry.otherDeskId),
                                now, actions);
            } else if (message.type == Type::HangUp) {
                sendFrame(actions, entry.party, protocol::encode(protocol::PeerHungUp{sessionId}));
            } else {
                sendFrame(actions, entry.party, protocol::encode(protocol::PeerLeft{sessionId}));
            }
            logLine(actions,
                    label(entry) + (message.type == Type::HangUp ? " hung up"
                                                                 : " ended: " + entry.otherDeskId + " left"));
            end(call);
            return;
        case Type::Relay:
            if (entry.state != State::Live) {
                break;
            }
            sendFrame(actions, entry.party, message.text);
            return;
        case Type::Check:
            return;
        case Type::Call:
        case Type::CloseDesk:
            break;
    }
    ++m_droppedMessages;
}

void NodeCalls::nodeDown(const std::string& node, TimePoint now, RouterActions& actions) {
    // Oldest first, so that the log and each desk's messages read in the order the calls began.
    std::vector<std::pair<std::uint64_t, std::string>> ended;
    for (const auto& [sessionId, call] : m_calls) {
        if (call.node == node) {
            ended.emplace_back(call.serial, sessionId);
        }
    }
    std::sort(ended.begin(), ended.end());
    for (const auto& [serial, sessionId] : ended) {
        const auto call = m_calls.find(sessionId);
        const Call& entry = call->second;
        if (entry.state == State::Asking) {
            m_limits.refuse(entry.party, entry.partyDeskId, protocol::deskNotOnline(entry.otherDeskId), now,
                            actions);
        } else {
            sendFrame(actions, entry.party, protocol::encode(protocol::PeerLeft{sessionId}));
        }
        logLine(actions, label(entry) + " ended: node " + node + " is gone");
        end(call);
    }
}

void NodeCalls::setReachable(bool reachable, RouterActions& actions) {
    if (reachable == m_reachable) {
        return;
    }
    m_reachable = reachable;
    logLine(actions, reachable ? "other nodes can be reached again: calls to their desks resume"
                               : "other nodes cannot be reached: calls to their desks are refused");
    if (!reachable) {
        return;
    }
    // A hangup or a leave published meanwhile was lost: the other node ends what it no longer has.
    for (const auto& [sessionId, call] : m_calls) {
        tell(actions, call.node, about(Type::Check, sessionId));
    }
}

void NodeCalls::checkCalls(const std::string& node, RouterActions& actions) {
    for (const auto& [sessionId, call] : m_calls) {
        if (call.node == node) {
            tell(actions, call.node, about(Type::Check, sessionId));
        }
    }
}

std::optional<bool> NodeCalls::answer(ConnectionId connection, const std::string& sessionId,
                                      const std::optional<std::string>& rejection, RouterActions& actions) {
    const auto call = m_calls.find(sessionId);
    if (call == m_calls.end()) {
        return std::nullopt;
    }
    Call& entry = call->second;
    if (entry.role != Role::Callee || entry.state != State::Ringing || entry.party != connection) {
        return false;
    }
    if (!rejection) {
        entry.state = State::Live;
        NodeMessage accepted = about(Type::Accepted, sessionId);
        accepted.publicKey = m_desks.online(connection)->publicKey;
        tell(actions, entry.node, std::move(accepted));
        logLine(actions, label(entry) + " accepted");
        return true;
    }
    NodeMessage rejected = about(Type::Rejected, sessionId);
    rejected.text = sanitizedText(*rejection, kMaxReasonBytes);
    tell(actions, entry.node, std::move(rejected));
    logLine(actions, label(entry) + " rejected");
    end(call);
    return true;
}

std::optional<bool> NodeCalls::hangUp(ConnectionId connection, const std::string& sessionId,
                                      RouterActions& actions) {
    const auto call = m_calls.find(sessionId);
    if (call == m_calls.end()) {
        return std::nullopt;
    }
    if (call->second.party != connection) {
        return false;
    }
    tell(actions, call->second.node, about(Type::HangUp, sessionId));
    logLine(actions, label(call->second) + " hung up");
    end(call);
    return true;
}

std::optional<bool> NodeCalls::relay(ConnectionId connection, const protocol::Relayed& message,
                                     RouterActions& actions) {
    const auto call = m_calls.find(message.sessionId);
    if (call == m_calls.end()) {
        return std::nullopt;
    }
    if (call->second.party != connection || call->second.state != State::Live) {
        return false;
    }
    NodeMessage relayed = about(Type::Relay, message.sessionId);
    relayed.text = message.text;
    tell(actions, call->second.node, std::move(relayed));
    return true;
}

void NodeCalls::leave(ConnectionId connection, RouterActions& actions) {
    const auto party = m_callsByParty.find(connection);
    if (party == m_callsByParty.end()) {
        return;
    }
    // end edits this list, and drops it with the last call, so walk a copy.
    const std::vector<std::string> sessionIds = party->second;
    for (const std::string& sessionId : sessionIds) {
        const auto call = m_calls.find(sessionId);
        tell(actions, call->second.node, about(Type::Left, sessionId));
        logLine(actions, label(call->second) + " ended: " + call->second.partyDeskId + " left");
        end(call);
    }
}

void NodeCalls::expire(TimePoint now, RouterActions& actions) {
    while (!m_lookupDeadlines.empty() && m_lookupDeadlines.front().first <= now) {
        const std::uint64_t ticket = m_lookupDeadlines.front().second;
        m_lookupDeadlines.pop_front();
        const auto lookup = m_lookups.find(ticket);
        if (lookup == m_lookups.end()) {
            continue;
        }
        if (m_desks.online(lookup->second.caller) != nullptr) {
            m_limits.refuse(lookup->second.caller, lookup->second.callerDeskId,
                            protocol::kOtherServersUnreachable, now, actions);
        }
        m_lookups.erase(lookup);
    }
    while (!m_deadlines.empty() && m_deadlines.begin()->first <= now) {
        const auto [deadline, sessionId] = *m_deadlines.begin();
        m_deadlines.erase(m_deadlines.begin());
        const auto call = m_calls.find(sessionId);
        if (call == m_calls.end() || call->second.state == State::Live || call->second.deadline != deadline) {
            continue;
        }
        const Call& entry = call->second;
        if (entry.role == Role::Callee) {
            sendFrame(actions, entry.party, protocol::encode(protocol::PeerHungUp{sessionId}));
        } else if (entry.state == State::Asking) {
            m_limits.refuse(entry.party, entry.partyDeskId, protocol::noAnswerFromDesk(entry.otherDeskId),
                            now, actions);
        } else {
            sendFrame(actions, entry.party,
                      protocol::encode(
                          protocol::CallError{protocol::noAnswerFromDesk(entry.otherDeskId), sessionId}));
        }
        tell(actions, entry.node, about(Type::HangUp, sessionId));
        logLine(actions, label(entry) + " not answered");
        end(call);
    }
}

std::optional<NodeCalls::TimePoint> NodeCalls::nextDeadline() const {
    std::optional<TimePoint> next;
    if (!m_deadlines.empty()) {
        next = m_deadlines.begin()->first;
    }
    if (!m_lookupDeadlines.empty() && (!next || m_lookupDeadlines.front().first < *next)) {
        next = m_lookupDeadlines.front().first;
    }
    return next;
}

std::vector<std::string> NodeCalls::nodesInCalls() const {
    std::vector<std::string> nodes;
    for (const auto& [sessionId, call] : m_calls) {
        nodes.push_back(call.node);
    }
    std::sort(nodes.begin(), nodes.end());
    nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
    return nodes;
}

std::size_t NodeCalls::sessionsOf(ConnectionId connection) const {
    const auto party = m_callsByParty.find(connection);
    return party == m_callsByParty.end() ? 0 : party->second.size();
}

std::size_t NodeCalls::ringingAt(ConnectionId callee) const {
    const auto party = m_callsByParty.find(callee);
    if (party == m_callsByParty.end()) {
        return 0;
    }
    return static_cast<std::size_t>(
        std::count_if(party->second.begin(), party->second.end(), [&](const std::string& sessionId) {
            const Call& call = m_calls.at(sessionId);
            return call.role == Role::Callee && call.state == State::Ringing;
        }));
}

void NodeCalls::tell(RouterActions& actions, const std::string& node, NodeMessage message) const {
    message.from = m_nodeId;
    publishToNode(actions, node, encode(message));
}

void NodeCalls::open(const std::string& sessionId, Call call) {
    m_deadlines.emplace(call.deadline, sessionId);
    m_callsByParty[call.party].push_back(sessionId);
    m_calls.emplace(sessionId, std::move(call));
}

void NodeCalls::end(Calls::iterator call) {
    const auto party = m_callsByParty.find(call->second.party);
    if (party != m_callsByParty.end()) {
        std::erase(party->second, call->first);
        if (party->second.empty()) {
            m_callsByParty.erase(party);
        }
    }
    m_calls.erase(call);
}

}  // namespace kelvor::signal
