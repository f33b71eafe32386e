#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "connection_id.h"

namespace kelvor::signal {

// One client connection as the server sees it, whatever its transport.
class Connection {
public:
    Connection(ConnectionId id, std::string remote) : m_id(id), m_remote(std::move(remote)) {}
    virtual ~Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    virtual void start() = 0;
    // Queues a text frame; a connection whose queue overflows is dropped.
    virtual void send(std::shared_ptr<const std::string> text) = 0;
    // Sends a close frame after what is queued; a connection still in its handshake is dropped.
    virtual void close(std::uint16_t code, std::string_view reason) = 0;
    // Drops the connection at once; why is what its closing reports.
    virtual void abort(std::string why) = 0;
    virtual void ping() = 0;
    // True from the WebSocket handshake until a close starts.
    virtual bool isOpen() const = 0;

    ConnectionId id() const { return m_id; }
    // The remote address and port, for log lines.
    const std::string& remote() const { return m_remote; }
    // Pings sent since the last pong or frame from the client.
    int unansweredPings() const { return m_unansweredPings; }

protected:
    int m_unansweredPings = 0;

private:
    ConnectionId m_id;
    std::string m_remote;
};

}  // namespace kelvor::signal
