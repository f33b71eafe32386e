#pragma once

#include <chrono>
#include <cstddef>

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

}  // namespace kelvor::signal
