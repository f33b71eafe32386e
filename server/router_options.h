#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "new_binding_budget.h"
#include "server_names.h"

namespace kelvor::signal {

struct RouterOptions {
    std::chrono::milliseconds ringTimeout{60000};
    std::size_t callRequestsPerMinute = 20;
    std::size_t maxSessionsPerDesk = 16;
    // Against floods from desks that register under a fresh ID for each call. 0 = no limit.
    std::size_t maxRingingPerDesk = 10;
    std::size_t incomingCallsPerMinute = 30;
    // The share of incomingCallsPerMinute that one source may use, so that no source can use it up
    // for everybody else. A source is an IPv4 address or an IPv6 /64.
    std::size_t incomingCallsPerAddressPerMinute = 10;
    std::size_t callRequestsPerAddressPerMinute = 60;
    // Desk IDs bound to a new key in an hour, from one source and in all; owners coming back never
    // count. 0 = no limit.
    std::size_t newIdsPerAddressPerHour = kDefaultNewIdsPerAddressPerHour;
    std::size_t newIdsPerHour = kDefaultNewIdsPerHour;
    // From the upgrade to the desk's proof.
    std::chrono::milliseconds proofTimeout{10000};
    // The names a desk's proof may carry; none: loopback and the address a desk reached.
    std::vector<ServerName> serverNames{};
    // Cluster mode when set: this node's name, which other nodes publish its calls to.
    std::string nodeId{};
    // Cluster mode with its bindings in Redis: a claim goes out as a ClaimDesk action and is
    // answered through SignalRouter::claimed; stamps go out as StampSeen actions.
    bool sharedBindings = false;
};

}  // namespace kelvor::signal
