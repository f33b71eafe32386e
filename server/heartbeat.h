#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstddef>
#include <functional>
#include <vector>

#include "connection_registry.h"

namespace kelvor::signal {

// Pings every open connection once per interval and drops those that left two pings in a row
// unanswered. Runs on the server's thread.
class Heartbeat {
public:
    // onSweep runs as each sweep begins, for work that goes with it (renewing leases).
    Heartbeat(boost::asio::io_context& io, std::chrono::milliseconds interval,
              const ConnectionRegistry& connections, std::function<void()> onSweep = {});

    void start();
    // No sweep runs after this.
    void stop();

private:
    void scheduleSweep();
    void pingSlice(std::size_t from);

    boost::asio::steady_timer m_timer;
    const std::chrono::milliseconds m_interval;
    const ConnectionRegistry& m_connections;
    std::function<void()> m_onSweep;
    // The connections the sweep under way still has to visit, and the pause between its slices.
    std::vector<ConnectionId> m_round;
    std::chrono::microseconds m_sliceGap{0};
    bool m_stopped = true;
};

}  // namespace kelvor::signal
