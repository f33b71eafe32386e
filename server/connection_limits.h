#pragma once

#include <chrono>
#include <cstddef>

#include "protocol/message_codec.h"

namespace kelvor::signal {

struct ConnectionLimits {
    // From accepting the socket to the end of the WebSocket handshake, and for a closing handshake.
    std::chrono::milliseconds handshakeTimeout{10000};
    std::size_t maxFrameBytes = protocol::kMaxFrameBytes;
    std::size_t maxQueuedBytes = 256 * 1024;
};

}  // namespace kelvor::signal
