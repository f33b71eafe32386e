#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "call_limits.h"
#include "desk_ownership.h"
#include "desk_registry.h"
#include "node_calls.h"
#include "protocol/messages.h"
#include "registration_request.h"
#include "router_action.h"
#include "router_options.h"
#include "session_table.h"
#include "shared_call_counts.h"

namespace kelvor::signal {

// The registry of online desks and their call sessions, without sockets: every event goes in as a
// call and comes out as the frames to send, the connections to close and the lines to log. It hands
// each event to the part it concerns: the desks and their proofs, the call limits, the sessions.
class SignalRouter {
public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;
    using Actions = RouterActions;
    using SessionIdGenerator = SessionTable::SessionIdGenerator;
    using WallClockReader = DeskRegistry::WallClockReader;

    // The ownership outlives the router: bindings stay across runs of the server.
    SignalRouter(RouterOptions options, DeskOwnership& ownership, SessionIdGenerator newSessionId = {},
                 WallClockReader wallClock = {});

    // The server starts serving: see DeskRegistry::start.
    void start(TimePoint now) { m_desks.start(now); }
    // A connection whose handshake asked for this registration (already validated), from the IP
    // address it came from, to the address and port of this server that it reached: it is
    // challenged, and registers once it proves that it owns the ID.
    Actions challengeDesk(ConnectionId connection, const RegistrationRequest& request,
                          const std::string& sourceAddress, const LocalEndpoint& local, TimePoint now);
    // A text frame from a connection.
    Actions receive(ConnectionId connection, std::string_view frame, TimePoint now);
    // A frame that cannot be a message at all (binary).
    void dropMalformed();
    // The connection is gone, registered or not.
    Actions disconnect(ConnectionId connection);
    // Ends every call that has rung past its deadline, drops every desk that has not proven its ID
    // in time, forgets the counts of quiet sources and keeps the bindings (see DeskRegistry::expire).
    Actions expire(TimePoint now);
    // When expire next has something to do, if ever.
    std::optional<TimePoint> nextDeadline() const;

    // Cluster mode (RouterOptions::nodeId set): a call to a desk that is not here goes out as a
    // Locate action, answered here, and then as Publish actions to the callee's node.
    Actions located(std::uint64_t ticket, const NodeCalls::Whereabouts& where, TimePoint now);
    // A message published on this node's channel.
    Actions fromNode(std::string_view payload, TimePoint now);
    // Nobody heard a message published to the node, or its leases lapsed.
    Actions nodeDown(const std::string& node, TimePoint now);
    // Whether Redis, and so the other nodes, can be reached. Back again, online desks are stamped
    // as seen in the shared bindings, as stamps may have been lost meanwhile.
    Actions setClusterReachable(bool reachable);
    // A node deaf just after Redis came back, asked about its calls once more.
    Actions recheckNode(const std::string& node);
    // RouterOptions::sharedBindings: the answer to the ClaimDesk action for the connection.
    Actions claimed(ConnectionId connection, const ClaimVerdict& verdict);
    // Redis's reply to a CountCallRequest action: the call request it held goes on or is refused.
    Actions callRequestCounted(std::uint64_t ticket, const RedisReply& reply, TimePoint now);
    // Call requests waiting for their count in Redis.
    std::size_t heldCallRequests() const { return m_sharedCounts.heldCount(); }
    std::uint64_t malformedNodeMessages() const { return m_nodeCalls.malformedMessages(); }
    // For the ping sweep to ask whether they still listen: a call whose desk sends nothing would
    // not learn otherwise that its other node is gone.
    std::vector<std::string> nodesInCalls() const { return m_nodeCalls.nodesInCalls(); }

    std::size_t onlineCount() const { return m_desks.onlineCount(); }
    // Challenged and not yet proven.
    std::size_t provingCount() const { return m_desks.provingCount(); }
    std::size_t sessionCount() const { return m_sessions.size() + m_nodeCalls.size(); }
    std::uint64_t malformedFrames() const { return m_malformedFrames; }
    std::uint64_t droppedMessages() const { return m_droppedMessages; }
    // Sources (IPv4 addresses, IPv6 /64s) whose calls are still counted.
    std::size_t callSourcesKept() const { return m_limits.sourcesKept(); }
    // Sources whose new Desk IDs are still counted.
    std::size_t newIdSourcesKept() const { return m_desks.newIdSourcesKept(); }

private:
    void prove(ConnectionId connection, std::string_view frame, TimePoint now, Actions& actions);
    void callRequest(ConnectionId connection, const DeskRegistry::OnlineDesk& caller,
                     const protocol::CallRequest& request, TimePoint now, Actions& actions);
    // The call request once its source's allowance let it through.
    void placeCall(ConnectionId connection, const DeskRegistry::OnlineDesk& caller,
                   const protocol::CallRequest& request, const std::string& source, TimePoint now,
                   Actions& actions);
    // Cluster mode, when Redis gave no count: this node's own count decides.
    void placeCounting(const SharedCallCounts::Held& held, std::string_view why, TimePoint now,
                       Actions& actions);
    // Takes the desk offline: its sessions end and its ID is free to register.
    void detach(ConnectionId connection, Actions& actions);

    DeskRegistry m_desks;
    CallLimits m_limits;
    SessionTable m_sessions;
    NodeCalls m_nodeCalls;
    SharedCallCounts m_sharedCounts;
    // Falling back on this node's own count is logged once a minute.
    std::optional<TimePoint> m_lastFallbackLogged;
    std::uint64_t m_unloggedFallbacks = 0;
    std::uint64_t m_malformedFrames = 0;
    std::uint64_t m_droppedMessages = 0;
};

}  // namespace kelvor::signal
