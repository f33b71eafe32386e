#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "address_range.h"
#include "desk_ownership.h"
#include "event_log.h"
#include "published_statistics.h"
#include "redis_address.h"
#include "signal_router.h"

#include "protocol/message_codec.h"

namespace kelvor::signal {

struct ServerOptions {
    std::string listenAddress = "127.0.0.1";
    std::uint16_t port = 4001;                   // 0 = ephemeral (tests)
    std::string tlsCertificateFile, tlsKeyFile;  // both set = wss
    std::size_t maxPerAddress = 64;              // 0 = unlimited
    std::size_t maxConnections = 100000;
    std::chrono::milliseconds pingInterval{20000};
    std::chrono::milliseconds handshakeTimeout{10000};
    // The call limits, the ring time-out and the time a desk has to prove its ID.
    RouterOptions router;
    // A Desk ID unseen this long is free for another key.
    std::chrono::days releaseAfter = kDefaultReleaseAfter;
    // Where the bindings of Desk IDs to keys are kept; empty keeps them in memory, for this
    // process only. Unused with redis: a cluster keeps them there.
    std::string dataDirectory;
    std::size_t maxFrameBytes = protocol::kMaxFrameBytes;
    // A reader that lets more than this pile up in its write queue is dropped.
    std::size_t maxQueuedBytes = 256 * 1024;
    // One line per connection and call event in the event log.
    bool logEvents = true;
    // Cluster mode: the Redis the nodes share. The node's name is router.nodeId; left empty, it is
    // made from the host name and the bound port.
    std::optional<RedisAddress> redis;
    // Load balancers whose connections begin with a PROXY header naming the desk's address, which
    // then stands for the connection's in every limit and log line. None: no header is read.
    std::vector<AddressRange> trustedProxies;
};

// The signaling server: accepts desks' connections and hands what they say to the router, whose
// answers it delivers. Runs its own thread with one io_context; every public member may be called
// from any other thread.
class SignalServer {
public:
    explicit SignalServer(ServerOptions options, EventLog log = EventLog());
    ~SignalServer();
    SignalServer(const SignalServer&) = delete;
    SignalServer& operator=(const SignalServer&) = delete;

    // Binds (SO_REUSEADDR) and starts serving; false with a reason when it cannot listen.
    bool start(std::string* error = nullptr);
    // The bound port, 0 while stopped.
    std::uint16_t port() const;
    bool isRunning() const;
    // Closes every connection and joins the thread; start() may be called again.
    void stop();
    // Stops, and writes what is left of the bindings; the number that could not be written, which
    // are lost. A start after it opens the bindings again.
    std::size_t closeBindings();
    ServerStatistics statistics() const;
    const ServerOptions& options() const;

private:
    class Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace kelvor::signal
