#pragma once

#include <string_view>

#include "connection.h"
#include "registration_request.h"

namespace kelvor::signal {

// What a connection reports to the server that owns it, always on the server's thread.
class ConnectionEvents {
public:
    virtual ~ConnectionEvents() = default;
    // The WebSocket handshake finished for a valid registration, which the desk has yet to prove.
    virtual void upgraded(Connection& connection, const RegistrationRequest& request) = 0;
    virtual void textReceived(Connection& connection, std::string_view text) = 0;
    virtual void binaryReceived(Connection& connection) = 0;
    // Reported exactly once, for every connection, however it ends.
    virtual void finished(Connection& connection, std::string_view why) = 0;
    virtual void logLine(std::string_view line) = 0;
};

}  // namespace kelvor::signal
