#pragma once

#include <chrono>
#include <cstddef>

namespace kelvor::signal {

struct ConnectionLimits {
    // From accepting the socket to the end of the WebSocket handshake, and for a closing handshake.
    std::chrono::milliseconds handshakeTimeout{10000};
    std::size_t maxFrameBytes = 64 * 1024;
    std::size_t maxQueuedBytes = 256 * 1024;
};

}  // namespace kelvor::signal
