#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace kelvor::signal {

struct ServerStatistics {
    std::size_t connections = 0;
    std::size_t desksOnline = 0;
    std::size_t sessions = 0;
    std::uint64_t malformedFrames = 0;
    std::uint64_t droppedMessages = 0;
    // Cluster mode: messages from other nodes that were not fit to act on.
    std::uint64_t malformedNodeMessages = 0;
    // Connections from trusted proxies closed for their PROXY header: missing, malformed or late.
    std::uint64_t refusedProxyHeaders = 0;
};

// The server's figures, written on its thread after each event and read from any other thread.
class PublishedStatistics {
public:
    void publish(const ServerStatistics& figures);
    ServerStatistics read() const;

private:
    std::atomic<std::size_t> m_connections{0};
    std::atomic<std::size_t> m_desksOnline{0};
    std::atomic<std::size_t> m_sessions{0};
    std::atomic<std::uint64_t> m_malformedFrames{0};
    std::atomic<std::uint64_t> m_droppedMessages{0};
    std::atomic<std::uint64_t> m_malformedNodeMessages{0};
    std::atomic<std::uint64_t> m_refusedProxyHeaders{0};
};

}  // namespace kelvor::signal
