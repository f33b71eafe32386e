/*
 * Turns each event of the signalling server into a list of actions, filled in by the desk
 * registry, the limits, the two session tables and the shared counts. A connection is challenged,
 * proves its ID and is bound; from then on its frames are decoded and dispatched by receive(). A
 * call request passes the desk's allowance, then its source's, then placeCall(). With shared
 * counts it is parked between the last two, and callRequestCounted() or expire() picks it up
 * again. Desks go offline through detach(), which clears every part that knows the connection
 * before the registry forgets it.
 */
#include "signal_router.h"

#include <variant>

#include "protocol/access_kind.h"
#include "protocol/call_errors.h"
#include "protocol/message_codec.h"
#include "protocol/message_types.h"
#include "sanitized_text.h"
#include "source_key.h"

namespace kelvor::signal {

namespace {

constexpr std::size_t kMaxProtocolBytes = 64;
constexpr std::chrono::minutes kFallbackLogInterval{1};

}  // namespace

// The members are built in the order they are declared: m_nodeCalls takes references to the three
// before it, and m_sharedCounts comes last, so wallClock may be moved there after m_desks has had
// its copy.
SignalRouter::SignalRouter(RouterOptions options, DeskOwnership& ownership, SessionIdGenerator newSessionId,
                           WallClockReader wallClock)
    : m_desks(options, ownership, wallClock)
    , m_limits(options)
    , m_sessions(options, newSessionId)
    , m_nodeCalls(options, m_desks, m_limits, m_sessions, newSessionId)
    , m_sharedCounts(options.nodeId, options.callRequestsPerAddressPerMinute, std::move(wallClock)) {}

SignalRouter::Actions SignalRouter::challengeDesk(ConnectionId connection, const RegistrationRequest& request,
                                                  const std::string& sourceAddress,
                                                  const LocalEndpoint& local, TimePoint now) {
    Actions actions;
    m_desks.challenge(connection, request, sourceAddress, local, now, actions);
    return actions;
}

SignalRouter::Actions SignalRouter::receive(ConnectionId connection, std::string_view frame, TimePoint now) {
    Actions actions;
    const DeskRegistry::OnlineDesk* desk = m_desks.online(connection);
    // Not online: the frame can only be a proof, and only while one is awaited. A desk whose claim
    // is still open has no use for further frames, so they count as dropped.
    if (desk == nullptr) {
        // Nothing is expected before "registered".
        if (m_desks.isProving(connection) && !m_desks.isClaiming(connection)) {
            prove(connection, frame, now, actions);
        } else {
            ++m_droppedMessages;
        }
        return actions;
    }
    const auto counted = [&](bool handled) {
        if (!handled) {
            ++m_droppedMessages;
        }
    };
    // A session with a party on another node, else one of this node's.
    const auto nodeCallOr = [&](std::optional<bool> nodeCall, const auto& local) {
        // An empty nodeCall means that the session is not one shared with another node, and only
        // then is local() run. A false from either side counts the message as dropped.
        counted(nodeCall ? *nodeCall : local());
    };
    protocol::DeskMessage message = protocol::decodeDeskMessage(frame);
    std::visit(
        protocol::Overloaded{
            [&](const protocol::Proof&) {
                // An online desk has nothing left to prove. detach() looks the desk up again, so
                // it must still be online here, and desk must not be used afterwards.
                m_desks.dropForUnexpectedProof(connection, actions);
                detach(connection, actions);
            },
            [&](const protocol::CallRequest& request) {
                callRequest(connection, *desk, request, now, actions);
            },
            [&](const protocol::AcceptCall& accept) {
                // No reason means accepted; RejectCall takes the same path with its reason.
                nodeCallOr(m_nodeCalls.answer(connection, accept.sessionId, std::nullopt, actions), [&] {
                    return m_sessions.answer(connection, *desk, accept.sessionId, std::nullopt, actions);
                });
            },
            [&](const protocol::RejectCall& reject) {
                nodeCallOr(m_nodeCalls.answer(connection, reject.sessionId, reject.reason, actions), [&] {
                    return m_sessions.answer(connection, *desk, reject.sessionId, reject.reason, actions);
                });
            },
            [&](const protocol::HangUp& hangUp) {
                nodeCallOr(m_nodeCalls.hangUp(connection, hangUp.sessionId, actions),
                           [&] { return m_sessions.hangUp(connection, hangUp.sessionId, actions); });
            },
            [&](protocol::Relayed& relayed) {
                nodeCallOr(m_nodeCalls.relay(connection, relayed, actions),
                           [&] { return m_sessions.relay(connection, relayed, actions); });
            },
            [&](const protocol::Ignored&) { ++m_droppedMessages; },
            [&](const protocol::DecodeError&) { ++m_malformedFrames; },
        },
        message);
    return actions;
}

void SignalRouter::prove(ConnectionId connection, std::string_view frame, TimePoint now, Actions& actions) {
    std::optional<DeskRegistry::ValidProof> proof = m_desks.checkProof(connection, frame, actions);
    if (!proof) {
        return;
    }
    // The ID may still be held by an older connection. That one is detached before bind(), so its
    // calls end and its ID is free when the new connection takes it over.
    if (proof->replaced) {
        detach(*proof->replaced, actions);
    }
    m_desks.bind(connection, std::move(proof->publicKey), now, actions);
}

void SignalRouter::dropMalformed() {
    // The same counter as for text frames that fail to decode.
    ++m_malformedFrames;
}

void SignalRouter::callRequest(ConnectionId connection, const DeskRegistry::OnlineDesk& caller,
                               const protocol::CallRequest& request, TimePoint now, Actions& actions) {
    const auto refuse = [&](std::string_view text) {
        m_limits.refuse(connection, caller.deskId, text, now, actions);
    };
    const std::string source = sourceKey(caller.sourceAddress);
    // The desk's own allowance comes first, so a request refused here is never counted against its
    // source, in Redis or on this node.
    if (const auto refusal = m_limits.admitDeskRequest(connection, now)) {
        refuse(*refusal);
        return;
    }
    // Desks of one source may be on every node: their allowance is counted where all nodes see it.
    if (m_sharedCounts.enabled()) {
        // The request is copied, as the decoded message is gone once receive() returns. Nothing is
        // sent to the caller yet: the only action is the one that asks Redis.
        m_sharedCounts.hold({connection, caller.deskId, request, source}, now, actions);
        return;
    }
    if (const auto refusal = m_limits.admitSourceRequest(source, now)) {
        refuse(*refusal);
        return;
    }
    placeCall(connection, caller, request, source, now, actions);
}

// Reached straight from callRequest(), or later from callRequestCounted() and placeCounting(). The
// source's allowance is already used by then and must not be checked again here. Each refusal
// returns before a session is opened.
void SignalRouter::placeCall(ConnectionId connection, const DeskRegistry::OnlineDesk& caller,
                             const protocol::CallRequest& request, const std::string& source, TimePoint now,
                             Actions& actions) {
    // The target as written: the server matches registered IDs exactly.
    const std::string& target = request.targetDeskId.text();
    const auto refuse = [&](std::string_view text) {
        m_limits.refuse(connection, caller.deskId, text, now, actions);
    };
    // Cleaned before it is checked, as this text also goes to the callee and into the log. An
    // empty result falls back on the default kind.
    std::string protocol = sanitizedText(request.protocol, kMaxProtocolBytes);
    if (protocol.empty()) {
        protocol = protocol::kDefaultProtocol;
    }
    // Only the kinds of access a desk offers: a caller cannot make a callee show anything else.
    if (!protocol::accessKindFromWire(protocol)) {
        refuse(protocol::kUnknownAccessKind);
        return;
    }
    if (target == caller.deskId) {
        refuse(protocol::kCallingOwnDesk);
        return;
    }
    const std::optional<ConnectionId> calleeConnection = m_desks.connectionOf(target);
    if (!calleeConnection) {
        // The ID's form matters only once no desk here has it. A valid one may be on another node,
        // so in cluster mode NodeCalls takes the call over; without a cluster it is just not
        // online. An invalid one is refused without asking the other nodes.
        if (request.targetDeskId.isValid() && m_nodeCalls.enabled()) {
            m_nodeCalls.call(connection, caller, target, protocol, source, now, actions);
        } else if (request.targetDeskId.isValid()) {
            refuse(protocol::deskNotOnline(target));
        } else {
            refuse(protocol::kNoSuchDeskId);
        }
        return;
    }
    const DeskRegistry::OnlineDesk& callee = *m_desks.online(*calleeConnection);
    // Local sessions and those with other nodes are added up, so that a limit covers both: a
    // caller in 1 local call and 2 calls across nodes comes in with 3.
    if (const auto refusal = m_limits.admitCall(
            {.callee = *calleeConnection,
             .calleeDeskId = callee.deskId,
             .callerSource = source,
             .callerSessions = m_sessions.sessionsOf(connection) + m_nodeCalls.sessionsOf(connection),
             .calleeSessions =
                 m_sessions.sessionsOf(*calleeConnection) + m_nodeCalls.sessionsOf(*calleeConnection),
             .calleeRinging =
                 m_sessions.ringingAt(*calleeConnection) + m_nodeCalls.ringingAt(*calleeConnection)},
            now)) {
        refuse(*refusal);
        return;
    }
    // Opened only once every check has passed; without a session neither side is told of a call.
    const std::optional<SessionTable::Opened> session =
        m_sessions.open(connection, *calleeConnection, callee.deskId, now);
    if (!session) {
        refuse(protocol::kCallNotStarted);
        return;
    }
    // The caller is who the connection registered as, whatever the message claims, with the key
    // it proved.
    sendFrame(actions, connection,
              protocol::encode(
                  protocol::CallingStatus{session->sessionId, protocol::DeskId(callee.deskId), callee.name}));
    sendFrame(actions, *calleeConnection,
              protocol::encode(protocol::IncomingCall{session->sessionId, protocol::DeskId(caller.deskId),
                                                      caller.name, protocol, caller.publicKey}));
    logLine(actions, callLabel(session->serial) + ": " + caller.deskId + " -> " + callee.deskId +
                         " ringing (" + protocol + ")");
}

SignalRouter::Actions SignalRouter::disconnect(ConnectionId connection) {
    Actions actions;
    // True must mean that the desk was online, as detach() looks it up without a check.
    if (m_desks.disconnected(connection)) {
        detach(connection, actions);
    }
    return actions;
}

// The connection must be online. remove() comes last, because desk refers to the registry's own
// entry and the calls before it still read the ID. Forgetting the held requests means that a late
// count from Redis finds nothing to place.
void SignalRouter::detach(ConnectionId connection, Actions& actions) {
    const DeskRegistry::OnlineDesk& desk = *m_desks.online(connection);
    m_sharedCounts.forget(connection);
    m_sessions.leave(connection, desk.deskId, actions);
    m_nodeCalls.leave(connection, actions);
    m_limits.forget(connection, desk.deskId, actions);
    m_desks.remove(connection, actions);
}

SignalRouter::Actions SignalRouter::expire(TimePoint now) {
    Actions actions;
    m_sessions.expire(now, actions);
    m_nodeCalls.expire(now, actions);
    // These go on by this node's count and are not held a second time, so a silent Redis delays a
    // request by one timeout at most.
    for (const SharedCallCounts::Held& late : m_sharedCounts.expire(now)) {
        placeCounting(late, "Redis did not answer in time", now, actions);
    }
    m_desks.expire(now, actions);
    m_limits.expire(now);
    return actions;
}

std::optional<SignalRouter::TimePoint> SignalRouter::nextDeadline() const {
    std::optional<TimePoint> next = m_sessions.nextDeadline();
    // The earliest of five deadlines, where an empty one never wins: with none from the sessions,
    // 5 s from the desks and 3 s from the limits, the result is 3 s.
    for (const std::optional<TimePoint> other : {m_desks.nextDeadline(), m_limits.nextDeadline(),
                                                 m_nodeCalls.nextDeadline(), m_sharedCounts.nextDeadline()}) {
        if (other && (!next || *other < *next)) {
            next = other;
        }
    }
    return next;
}

SignalRouter::Actions SignalRouter::located(std::uint64_t ticket, const NodeCalls::Whereabouts& where,
                                            TimePoint now) {
    Actions actions;
    m_nodeCalls.located(ticket, where, now, actions);
    return actions;
}

SignalRouter::Actions SignalRouter::fromNode(std::string_view payload, TimePoint now) {
    Actions actions;
    m_nodeCalls.fromNode(payload, now, actions);
    return actions;
}

SignalRouter::Actions SignalRouter::nodeDown(const std::string& node, TimePoint now) {
    Actions actions;
    m_nodeCalls.nodeDown(node, now, actions);
    return actions;
}

SignalRouter::Actions SignalRouter::setClusterReachable(bool reachable) {
    Actions actions;
    m_nodeCalls.setReachable(reachable, actions);
    // Stamps are only worth sending when Redis can take them, so losing it sends none.
    if (reachable) {
        m_desks.stampOnline(actions);
    }
    return actions;
}

SignalRouter::Actions SignalRouter::claimed(ConnectionId connection, const ClaimVerdict& verdict) {
    Actions actions;
    const DeskRegistry::ClaimOutcome outcome = m_desks.claimed(connection, verdict, actions);
    if (!outcome.won) {
        return actions;
    }
    // As in prove(), the connection that held the ID goes before the new one is finished. A lost
    // claim stops above, so it detaches nobody.
    if (outcome.replaced) {
        detach(*outcome.replaced, actions);
    }
    m_desks.finishClaim(connection, actions);
    return actions;
}

SignalRouter::Actions SignalRouter::recheckNode(const std::string& node) {
    Actions actions;
    m_nodeCalls.checkCalls(node, actions);
    return actions;
}

SignalRouter::Actions SignalRouter::callRequestCounted(std::uint64_t ticket, const RedisReply& reply,
                                                       TimePoint now) {
    Actions actions;
    auto counted = m_sharedCounts.counted(ticket, reply);
    // The request already timed out, or its desk left; a late reply must not place it twice.
    if (!counted) {
        return actions;
    }
    const auto& [held, verdict] = *counted;
    const DeskRegistry::OnlineDesk* caller = m_desks.online(held.caller);
    // The caller is looked up afresh, since time has passed since the request was held. It must
    // still be online under the same ID, else the request is dropped without an answer.
    if (caller == nullptr || caller->deskId != held.callerDeskId) {
        return actions;
    }
    switch (verdict) {
        case SharedCallCounts::Verdict::Within:
            // Redis has decided, so this node's own count only takes note and cannot refuse. That
            // keeps it usable for the moment when Redis stops answering.
            m_limits.countSourceRequest(held.source, now);
            placeCall(held.caller, *caller, held.request, held.source, now, actions);
            break;
        case SharedCallCounts::Verdict::Over:
            m_limits.refuse(held.caller, caller->deskId, protocol::kTooManyCallRequestsFromAddress, now,
                            actions);
            break;
        case SharedCallCounts::Verdict::Unknown:
            placeCounting(held, "Redis: " + reply.describe(), now, actions);
            break;
    }
    return actions;
}

void SignalRouter::placeCounting(const SharedCallCounts::Held& held, std::string_view why, TimePoint now,
                                 Actions& actions) {
    // expire() passes requests on without looking at the caller, so the check is made here too.
    const DeskRegistry::OnlineDesk* caller = m_desks.online(held.caller);
    if (caller == nullptr || caller->deskId != held.callerDeskId) {
        return;
    }
    // With fallbacks at 0, 10, 50 and 61 s, the first is logged, the next two are only counted,
    // and the last is logged with "and 2 more". One at exactly 60 s would be logged as well.
    if (m_lastFallbackLogged && now - *m_lastFallbackLogged < kFallbackLogInterval) {
        ++m_unloggedFallbacks;
    } else {
        logLine(actions, "call requests counted on this node alone (" + std::string(why) + ")" +
                             (m_unloggedFallbacks == 0 ? std::string()
                                                       : ", and " + std::to_string(m_unloggedFallbacks) +
                                                             " more since the last such line"));
        m_lastFallbackLogged = now;
        m_unloggedFallbacks = 0;
    }
    // Unlike countSourceRequest(), this can refuse: without a verdict from Redis, the node's own
    // count is the one that holds the limit.
    if (const auto refusal = m_limits.admitSourceRequest(held.source, now)) {
        m_limits.refuse(held.caller, caller->deskId, *refusal, now, actions);
        return;
    }
    placeCall(held.caller, *caller, held.request, held.source, now, actions);
}

}  // namespace kelvor::signal
