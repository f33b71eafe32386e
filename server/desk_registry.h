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

#include "connection_id.h"
#include "desk_ownership.h"
#include "new_binding_budget.h"
#include "registration_request.h"
#include "router_action.h"
#include "router_options.h"
#include "server_names.h"

namespace kelvor::signal {

// Which desk is online on which connection, and how a connection gets there: it is challenged with
// a nonce, proves with the key that owns its Desk ID that it dialled this server, and the ID is
// claimed for that key.
class DeskRegistry {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using WallClockReader = std::function<WallTime()>;

    struct OnlineDesk {
        std::string deskId;
        std::string name;
        std::string sourceAddress;
        std::string publicKey;
    };
    // A proof that holds, its ID not yet claimed.
    struct ValidProof {
        std::string publicKey;
        // Where the same desk was online until now: closed already, still to be taken offline.
        std::optional<ConnectionId> replaced;
    };

    // How often the bindings of online desks are stamped as seen.
    static constexpr std::chrono::hours kStampInterval{1};
    // From a start, how long no ID is released: desks online when the server stopped come back.
    static constexpr std::chrono::minutes kReleaseGrace{10};
    // How often bindings unseen for the release time are dropped, after the first time at the end
    // of the grace.
    static constexpr std::chrono::hours kReleaseInterval{24};

    // The ownership outlives the registry: bindings stay across runs of the server.
    DeskRegistry(const RouterOptions& options, DeskOwnership& ownership, WallClockReader wallClock);

    // The server starts: releases are held for the grace, and the hourly stamps begin.
    void start(TimePoint now);

    // Sends the connection, which reached this server at local, its challenge; it has until the
    // proof time-out to answer.
    void challenge(ConnectionId connection, const RegistrationRequest& request,
                   const std::string& sourceAddress, const LocalEndpoint& local, TimePoint now,
                   RouterActions& actions);
    bool isProving(ConnectionId connection) const { return m_proving.contains(connection); }
    // The frame a proving connection sent; nothing when it is refused, closed and forgotten.
    std::optional<ValidProof> checkProof(ConnectionId connection, std::string_view frame,
                                         RouterActions& actions);
    // Claims the ID for the key of the proof and puts the desk online; false when another key owns
    // it, or no new ID may be bound for now, and the connection is refused. With shared bindings the
    // claim goes out, and claimed follows.
    bool bind(ConnectionId connection, std::string publicKey, TimePoint now, RouterActions& actions);
    // The answer to a shared claim. When won, the desk goes online with finishClaim, after the
    // connection replaced (the same desk, registered here while the claim was on its way) is taken
    // offline; otherwise it is refused, or its connection was gone already.
    struct ClaimOutcome {
        bool won = false;
        std::optional<ConnectionId> replaced;
    };
    ClaimOutcome claimed(ConnectionId connection, const ClaimVerdict& verdict, RouterActions& actions);
    void finishClaim(ConnectionId connection, RouterActions& actions);
    // Proven, its shared claim not yet answered.
    bool isClaiming(ConnectionId connection) const;
    // Stamps every online desk as seen: hourly, and when shared bindings can be reached again.
    void stampOnline(RouterActions& actions);
    // Closes an online desk that sent a proof again; it is still to be taken offline.
    void dropForUnexpectedProof(ConnectionId connection, RouterActions& actions);
    // The connection is gone: its challenge is forgotten. True when a desk was online on it; it is
    // still to be taken offline.
    bool disconnected(ConnectionId connection);
    // Takes the desk offline, its binding stamped as seen: its ID is free to register.
    void remove(ConnectionId connection, RouterActions& actions);
    // Refuses the connections that have not proven their ID in time, stamps online desks, ends the
    // grace, releases unseen IDs and forgets the new-ID counts of quiet sources, as each is due.
    void expire(TimePoint now, RouterActions& actions);
    std::optional<TimePoint> nextDeadline() const;

    // Null when no desk is online on the connection.
    const OnlineDesk* online(ConnectionId connection) const;
    // Where a desk is online under this ID, matched exactly.
    std::optional<ConnectionId> connectionOf(const std::string& deskId) const;
    std::size_t onlineCount() const { return m_desks.size(); }
    // Challenged and not yet proven.
    std::size_t provingCount() const { return m_proving.size(); }
    // Sources whose new IDs are still counted.
    std::size_t newIdSourcesKept() const { return m_newIds.sourcesKept(); }

private:
    struct ProvingDesk {
        RegistrationRequest request;
        std::string sourceAddress;
        LocalEndpoint local;
        std::string nonce;
        // The key whose shared claim is on its way.
        std::optional<std::string> claimingKey;
    };
    using Proving = std::unordered_map<ConnectionId, ProvingDesk>;

    // Closes the connection with the reason, logged, and forgets its challenge and deadline.
    void refuse(Proving::iterator proving, std::string reason, RouterActions& actions,
                std::uint16_t code = kPolicyViolation, std::string_view why = {});
    // Closes the desk online under the proving connection's ID, to be taken offline, if it has the
    // same key; refuses the proving connection and returns false if another key.
    bool replaceOnline(Proving::iterator proving, const std::string& publicKey,
                       std::optional<ConnectionId>& replaced, RouterActions& actions);
    // Refuses the connection unless the verdict lets the key have the ID; whether it does.
    bool accept(Proving::iterator proving, const ClaimVerdict& verdict, RouterActions& actions);
    void goOnline(Proving::iterator proving, std::string publicKey, RouterActions& actions);
    // Refuses a binding that cannot be made for now, which the desk retries; false.
    bool deferBinding(Proving::iterator proving, std::string_view why, RouterActions& actions);
    // Forgets the deadlines at the front that belong to desks no longer proving.
    void dropSettledDeadlines();

    static constexpr std::uint16_t kPolicyViolation = 1008;

    std::chrono::milliseconds m_proofTimeout;
    // Cluster mode: a desk's registration waits for its presence lease.
    bool m_claimsLeases;
    bool m_sharedBindings;
    std::vector<ServerName> m_serverNames;
    DeskOwnership& m_ownership;
    WallClockReader m_wallClock;
    Proving m_proving;
    // In the order they were challenged, which is the order of their deadlines.
    std::deque<std::pair<TimePoint, ConnectionId>> m_proofDeadlines;
    std::unordered_map<ConnectionId, OnlineDesk> m_desks;
    std::unordered_map<std::string, ConnectionId> m_connectionByDeskId;
    NewBindingBudget m_newIds;
    // None until the start.
    std::optional<TimePoint> m_nextStamp;
    std::optional<TimePoint> m_nextRelease;
    // Releases are held until the first release is due.
    bool m_inGrace = false;
};

}  // namespace kelvor::signal
