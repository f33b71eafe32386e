/*
 * Keeps the connections in a hash map by id. Looking up an id that is no longer there gives null
 * or a default value instead of failing, so callers may hold on to an id longer than its
 * connection lasts.
 */
#include "connection_registry.h"

namespace kelvor::signal {

void ConnectionRegistry::add(std::shared_ptr<Connection> connection, const boost::asio::ip::address& address,
                             const boost::asio::ip::tcp::endpoint& local) {
    // Read before the move below, which leaves connection null.
    const ConnectionId id = connection->id();
    m_entries.emplace(id, Entry{std::move(connection), address, local});
}

Connection* ConnectionRegistry::find(ConnectionId id) const {
    const auto entry = m_entries.find(id);
    return entry == m_entries.end() ? nullptr : entry->second.connection.get();
}

boost::asio::ip::address ConnectionRegistry::addressOf(ConnectionId id) const {
    const auto entry = m_entries.find(id);
    return entry == m_entries.end() ? boost::asio::ip::address() : entry->second.address;
}

boost::asio::ip::tcp::endpoint ConnectionRegistry::localOf(ConnectionId id) const {
    const auto entry = m_entries.find(id);
    return entry == m_entries.end() ? boost::asio::ip::tcp::endpoint() : entry->second.local;
}

std::optional<ConnectionRegistry::Entry> ConnectionRegistry::remove(ConnectionId id) {
    const auto entry = m_entries.find(id);
    if (entry == m_entries.end()) {
        return std::nullopt;
    }
    // Moved out before the erase, so the connection passes to the caller instead of losing this
    // owner along with the map's entry.
    Entry removed = std::move(entry->second);
    m_entries.erase(entry);
    return removed;
}

// A snapshot, in no particular order: callers can remove connections while they go through it,
// which would upset a walk over the map itself.
std::vector<ConnectionId> ConnectionRegistry::ids() const {
    std::vector<ConnectionId> result;
    result.reserve(m_entries.size());
    for (const auto& [id, entry] : m_entries) {
        result.push_back(id);
    }
    return result;
}

}  // namespace kelvor::signal
