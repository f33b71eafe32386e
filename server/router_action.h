#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "connection_id.h"

namespace kelvor::signal {

// What the router asks the network layer to do after an event.
struct RouterAction {
    enum class Kind { Send, Close, Log };
    Kind kind = Kind::Log;
    ConnectionId connection = 0;
    // The frame to send, the close reason, or the log line. Shared so that a frame fanned out or
    // queued is never copied.
    std::shared_ptr<const std::string> text;
    std::uint16_t closeCode = 0;
};

}  // namespace kelvor::signal
