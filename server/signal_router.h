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

#include "desk_ownership.h"
#include "protocol/messages.h"
#include "registration_request.h"
#include "router_action.h"

namespace kelvor::signal {

struct RouterOptions {
    std::chrono::milliseconds ringTimeout{60000};
    std::size_t callRequestsPerMinute = 20;
    std::size_t maxSessionsPerDesk = 16;
    // Against floods from desks that register under a fresh ID for each call. 0 = no limit.
    std::size_t maxRingingPerDesk = 10;
    std::size_t incomingCallsPerMinute = 30;
    std::size_t callRequestsPerAddressPerMinute = 60;
    // From the upgrade to the desk's proof.
    std::chrono::milliseconds proofTimeout{10000};
};

// The registry of online desks and their call sessions, without sockets: every event goes in as a
// call and comes out as the frames to send, the connections to close and the lines to log.
class SignalRouter {
public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;
    using Actions = std::vector<RouterAction>;
    using SessionIdGenerator = std::function<std::string()>;
    using WallClockReader = std::function<WallTime()>;

    // The ownership outlives the router: bindings stay across runs of the server.
    SignalRouter(RouterOptions options, DeskOwnership& ownership, SessionIdGenerator newSessionId = {},
                 WallClockReader wallClock = {});

    // A connection whose handshake asked for this registration (already validated), from the IP
    // address it came from: it is challenged, and registers once it proves that it owns the ID.
    Actions challengeDesk(ConnectionId connection, const RegistrationRequest& request,
                          const std::string& sourceAddress, TimePoint now);
    // A text frame from a connection.
    Actions receive(ConnectionId connection, std::string_view frame, TimePoint now);
    // A frame that cannot be a message at all (binary).
    void dropMalformed();
    // The connection is gone, registered or not.
    Actions disconnect(ConnectionId connection);
    // Ends every call that has rung past its deadline, and drops every desk that has not proven
    // its ID in time.
    Actions expire(TimePoint now);
    // When expire next has something to do, if ever.
    std::optional<TimePoint> nextDeadline() const;

    std::size_t onlineCount() const { return m_desks.size(); }
    // Challenged and not yet proven.
    std::size_t provingCount() const { return m_proving.size(); }
    std::size_t sessionCount() const { return m_sessions.size(); }
    std::uint64_t malformedFrames() const { return m_malformedFrames; }
    std::uint64_t droppedMessages() const { return m_droppedMessages; }

private:
    // Times of the events of the last minute, oldest first.
    using RecentTimes = std::vector<TimePoint>;
    struct Desk {
        std::string deskId;
        std::string name;
        std::string sourceAddress;
        std::string publicKey;
        std::vector<std::string> sessionIds;
        // Empty for desks that never call, or are never called.
        RecentTimes recentCallRequests;
        RecentTimes recentIncomingCalls;
        // Refusals are logged once a minute per desk; the rest are counted for the next line.
        std::optional<TimePoint> lastRefusalLogged;
        std::uint64_t unloggedRefusals = 0;
    };
    struct ProvingDesk {
        RegistrationRequest request;
        std::string sourceAddress;
        std::string nonce;
    };
    enum class SessionState { Ringing, Live };
    struct Session {
        SessionState state = SessionState::Ringing;
        ConnectionId caller = 0;
        ConnectionId callee = 0;
        std::uint64_t serial = 0;
    };

    void prove(ConnectionId connection, std::string_view frame, Actions& actions);
    void registerDesk(ConnectionId connection, ProvingDesk proving, std::string publicKey, Actions& actions);
    // Closes the connection with the reason, logged, and forgets its challenge and deadline.
    void refuseProving(std::unordered_map<ConnectionId, ProvingDesk>::iterator proving, std::string reason,
                       Actions& actions);
    // Forgets the deadlines at the front that belong to desks no longer proving.
    void dropSettledDeadlines();
    // Takes the desk offline: its sessions end and its ID is free to register.
    void detach(std::unordered_map<ConnectionId, Desk>::iterator desk, Actions& actions);
    void expireRinging(TimePoint now, Actions& actions);
    void expireProofs(TimePoint now, Actions& actions);
    void callRequest(ConnectionId connection, Desk& desk, const protocol::CallRequest& request, TimePoint now,
                     Actions& actions);
    // Accepts the session, or rejects it for the given reason.
    void answer(ConnectionId connection, const std::string& sessionId,
                const std::optional<std::string>& rejection, Actions& actions);
    void hangup(ConnectionId connection, const std::string& sessionId, Actions& actions);
    void relay(ConnectionId connection, protocol::Relayed& message, Actions& actions);
    // Refuses the caller's request with this text.
    void refuse(ConnectionId connection, Desk& desk, std::string_view text, TimePoint now, Actions& actions);
    static void logUnloggedRefusals(Desk& desk, Actions& actions);
    // Counts an event in if fewer than limit happened in the last minute (limit 0: no limit).
    static bool allowPerMinute(RecentTimes& recent, std::size_t limit, TimePoint now);
    std::size_t ringingCalls(const Desk& callee, ConnectionId calleeConnection) const;
    // The other party of the session, or 0 when the connection is not a party.
    static ConnectionId otherParty(const Session& session, ConnectionId connection);
    void endSession(const std::string& sessionId);
    static void send(Actions& actions, ConnectionId connection, std::string text);
    static void close(Actions& actions, ConnectionId connection, std::uint16_t code, std::string reason);
    static void log(Actions& actions, std::string line);

    RouterOptions m_options;
    DeskOwnership& m_ownership;
    SessionIdGenerator m_newSessionId;
    WallClockReader m_wallClock;
    std::unordered_map<ConnectionId, ProvingDesk> m_proving;
    // In the order they were challenged, which is the order of their deadlines.
    std::deque<std::pair<TimePoint, ConnectionId>> m_proofDeadlines;
    std::unordered_map<ConnectionId, Desk> m_desks;
    std::unordered_map<std::string, ConnectionId> m_connectionByDeskId;
    std::unordered_map<std::string, Session> m_sessions;
    std::unordered_map<std::string, RecentTimes> m_callRequestsByAddress;
    std::deque<std::pair<TimePoint, std::string>> m_ringDeadlines;
    std::uint64_t m_nextSerial = 1;
    std::uint64_t m_malformedFrames = 0;
    std::uint64_t m_droppedMessages = 0;
};

}  // namespace kelvor::signal
