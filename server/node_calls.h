#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "call_limits.h"
#include "connection_id.h"
#include "desk_registry.h"
#include "node_message.h"
#include "protocol/messages.h"
#include "router_action.h"
#include "router_options.h"
#include "session_table.h"

namespace kelvor::signal {

// The calls between a desk on this node and a desk on another node of the cluster. The caller's
// node draws the session id and owns the ring time-out; each node speaks to its own desk, and the
// two nodes tell each other what their desks did through NodeMessages. A node that is gone, or
// that cannot be reached, never leaves a desk waiting: its calls end with "peer-left", and no new
// call to another node is tried while the nodes cannot reach each other.
class NodeCalls {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // From a call request to a desk not on this node until the answer where it is: the lease
    // lookup is one Redis GET, so this only runs out when Redis is stuck.
    static constexpr std::chrono::milliseconds kLookupTimeout{3000};
    // The callee's node ends a call still ringing this long after the caller's node should have
    // timed it out, for a caller's node that went quiet without being declared gone.
    static constexpr std::chrono::milliseconds kCalleeRingGrace{10000};

    // Where the lease of a desk says it is.
    struct Whereabouts {
        enum class Kind { OnNode, Nowhere, Unknown };
        Kind kind = Kind::Unknown;
        std::string node;
    };

    // The parts outlive this; they are the router's.
    NodeCalls(const RouterOptions& options, DeskRegistry& desks, CallLimits& limits, SessionTable& sessions,
              SessionTable::SessionIdGenerator newSessionId);

    bool enabled() const { return !m_nodeId.empty(); }

    // A desk here calls a valid Desk ID that is not here: its node is looked up first.
    void call(ConnectionId caller, const DeskRegistry::OnlineDesk& desk, const std::string& target,
              const std::string& protocol, const std::string& source, TimePoint now, RouterActions& actions);
    void located(std::uint64_t ticket, const Whereabouts& where, TimePoint now, RouterActions& actions);
    void fromNode(std::string_view payload, TimePoint now, RouterActions& actions);
    // The node's channel is deaf or its leases lapsed: its calls end for the parties here.
    void nodeDown(const std::string& node, TimePoint now, RouterActions& actions);
    // Back from unreachable, every call is checked with its other node.
    void setReachable(bool reachable, RouterActions& actions);
    // The calls with one node only, checked again.
    void checkCalls(const std::string& node, RouterActions& actions);

    // A desk's message about a session: nothing when the session is none of these, false when it is
    // not the desk's to send.
    std::optional<bool> answer(ConnectionId connection, const std::string& sessionId,
                               const std::optional<std::string>& rejection, RouterActions& actions);
    std::optional<bool> hangUp(ConnectionId connection, const std::string& sessionId, RouterActions& actions);
    std::optional<bool> relay(ConnectionId connection, const protocol::Relayed& message,
                              RouterActions& actions);
    // The desk goes offline: the other nodes are told.
    void leave(ConnectionId connection, RouterActions& actions);
    // Lookups and rings that ran out.
    void expire(TimePoint now, RouterActions& actions);
    std::optional<TimePoint> nextDeadline() const;

    std::size_t sessionsOf(ConnectionId connection) const;
    std::size_t ringingAt(ConnectionId callee) const;
    std::size_t size() const { return m_calls.size(); }
    // The other nodes of the calls here, each once, sorted: whose liveness matters.
    std::vector<std::string> nodesInCalls() const;
    std::size_t pendingLookups() const { return m_lookups.size(); }
    std::uint64_t malformedMessages() const { return m_malformedMessages; }
    // Well-formed, about a session that has ended or is not the sender's, or out of turn.
    std::uint64_t droppedMessages() const { return m_droppedMessages; }

private:
    enum class Role { Caller, Callee };
    // Asking: the caller's node waits for the callee's to ring or refuse.
    enum class State { Asking, Ringing, Live };
    struct Call {
        Role role = Role::Caller;
        State state = State::Asking;
        ConnectionId party = 0;
        std::string partyDeskId;
        std::string otherDeskId;
        std::string node;
        std::uint64_t serial = 0;
        TimePoint deadline{};
    };
    struct Lookup {
        ConnectionId caller = 0;
        std::string callerDeskId;
        std::string callerName;
        std::string target;
        std::string protocol;
        std::string source;
        std::string publicKey;
    };
    using Calls = std::unordered_map<std::string, Call>;

    void incoming(const NodeMessage& message, TimePoint now, RouterActions& actions);
    void fromOtherParty(Calls::iterator call, const NodeMessage& message, TimePoint now,
                        RouterActions& actions);
    void tell(RouterActions& actions, const std::string& node, NodeMessage message) const;
    void open(const std::string& sessionId, Call call);
    void end(Calls::iterator call);

    const std::string m_nodeId;
    const std::chrono::milliseconds m_ringTimeout;
    const std::size_t m_maxSessionsPerDesk;
    DeskRegistry& m_desks;
    CallLimits& m_limits;
    SessionTable& m_sessions;
    SessionTable::SessionIdGenerator m_newSessionId;
    bool m_reachable = true;
    Calls m_calls;
    std::unordered_map<ConnectionId, std::vector<std::string>> m_callsByParty;
    // Entries of calls that ended or went live stay until their time and are skipped then.
    std::multimap<TimePoint, std::string> m_deadlines;
    std::unordered_map<std::uint64_t, Lookup> m_lookups;
    // All lookups wait as long, so this is in the order of their deadlines.
    std::deque<std::pair<TimePoint, std::uint64_t>> m_lookupDeadlines;
    std::uint64_t m_nextTicket = 1;
    std::uint64_t m_nextSerial = 1;
    std::uint64_t m_malformedMessages = 0;
    std::uint64_t m_droppedMessages = 0;
};

}  // namespace kelvor::signal
