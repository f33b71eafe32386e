#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "connection_id.h"
#include "desk_registry.h"
#include "protocol/messages.h"
#include "router_action.h"
#include "router_options.h"

namespace kelvor::signal {

// "call #12", as calls are named in the log.
std::string callLabel(std::uint64_t serial);

// The call sessions between online desks, from ringing to their end, and the messages of a session
// passed from one end to the other.
class SessionTable {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using SessionIdGenerator = std::function<std::string()>;

    struct Opened {
        std::string sessionId;
        std::uint64_t serial = 0;
    };

    // Without a generator, session ids are drawn at random.
    SessionTable(const RouterOptions& options, SessionIdGenerator newSessionId);

    // A session ringing at the callee until the ring time-out; nothing when no fresh id came.
    std::optional<Opened> open(ConnectionId caller, ConnectionId callee, std::string calleeDeskId,
                               TimePoint now);
    // The callee's answer, a rejection when it gives a reason, which ends the session; an
    // acceptance tells the caller the key the callee proved. An answer to a session that has ended
    // gets a hangup. False when the message is not the callee's to send.
    bool answer(ConnectionId connection, const DeskRegistry::OnlineDesk& desk, const std::string& sessionId,
                const std::optional<std::string>& rejection, RouterActions& actions);
    // False when the connection is no party to the session.
    bool hangUp(ConnectionId connection, const std::string& sessionId, RouterActions& actions);
    // To the other end of a live session, byte for byte; false when there is none.
    bool relay(ConnectionId connection, protocol::Relayed& message, RouterActions& actions);
    // Ends every session of the desk going offline; each other end is told.
    void leave(ConnectionId connection, std::string_view deskId, RouterActions& actions);
    // Ends every call that has rung past its deadline.
    void expire(TimePoint now, RouterActions& actions);
    std::optional<TimePoint> nextDeadline() const;

    std::size_t sessionsOf(ConnectionId connection) const;
    std::size_t ringingAt(ConnectionId callee) const;
    std::size_t size() const { return m_sessions.size(); }
    bool contains(const std::string& sessionId) const { return m_sessions.contains(sessionId); }

private:
    enum class State { Ringing, Live };
    struct Session {
        State state = State::Ringing;
        ConnectionId caller = 0;
        ConnectionId callee = 0;
        // Named in the caller's "no answer".
        std::string calleeDeskId;
        std::uint64_t serial = 0;
    };

    // The other party of the session, or 0 when the connection is not a party.
    static ConnectionId otherParty(const Session& session, ConnectionId connection);
    void end(const std::string& sessionId);

    std::chrono::milliseconds m_ringTimeout;
    SessionIdGenerator m_newSessionId;
    std::unordered_map<std::string, Session> m_sessions;
    // The sessions of each connection that is a party to any, oldest first.
    std::unordered_map<ConnectionId, std::vector<std::string>> m_sessionsByParty;
    std::deque<std::pair<TimePoint, std::string>> m_ringDeadlines;
    std::uint64_t m_nextSerial = 1;
};

}  // namespace kelvor::signal
