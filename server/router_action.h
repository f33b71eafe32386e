#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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

// The answer to one event, carried out in this order.
using RouterActions = std::vector<RouterAction>;

inline void sendFrame(RouterActions& actions, ConnectionId connection, std::string frame) {
    actions.push_back(
        {RouterAction::Kind::Send, connection, std::make_shared<const std::string>(std::move(frame)), 0});
}

inline void closeConnection(RouterActions& actions, ConnectionId connection, std::uint16_t code,
                            std::string reason) {
    actions.push_back({RouterAction::Kind::Close, connection,
                       std::make_shared<const std::string>(std::move(reason)), code});
}

inline void logLine(RouterActions& actions, std::string line) {
    actions.push_back({RouterAction::Kind::Log, 0, std::make_shared<const std::string>(std::move(line)), 0});
}

}  // namespace kelvor::signal
