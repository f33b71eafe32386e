#pragma once

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstddef>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "connection.h"

namespace kelvor::signal {

// The server's open connections by id, each with the address it came from and the address and port
// of this server that it reached.
class ConnectionRegistry {
public:
    struct Entry {
        std::shared_ptr<Connection> connection;
        boost::asio::ip::address address;
        boost::asio::ip::tcp::endpoint local;
    };

    // The id for the next connection.
    ConnectionId nextId() { return m_nextId++; }
    void add(std::shared_ptr<Connection> connection, const boost::asio::ip::address& address,
             const boost::asio::ip::tcp::endpoint& local);
    // The connection, or null when it is gone.
    Connection* find(ConnectionId id) const;
    // The address the connection came from; unspecified when it is gone.
    boost::asio::ip::address addressOf(ConnectionId id) const;
    // Where the connection reached this server; unspecified when it is gone.
    boost::asio::ip::tcp::endpoint localOf(ConnectionId id) const;
    // Takes the connection out; nothing when it was not there.
    std::optional<Entry> remove(ConnectionId id);
    std::vector<ConnectionId> ids() const;
    // Forgets every connection; ids go on counting, so that log lines stay unambiguous.
    void clear() { m_entries.clear(); }
    std::size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }

private:
    std::unordered_map<ConnectionId, Entry> m_entries;
    ConnectionId m_nextId = 1;
};

}  // namespace kelvor::signal
