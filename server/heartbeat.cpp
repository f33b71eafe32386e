#include "heartbeat.h"

#include <algorithm>
#include <string>

namespace kelvor::signal {

namespace {

using ErrorCode = boost::system::error_code;

// A connection is dropped when this many pings in a row went unanswered.
constexpr int kMissedPongLimit = 2;
// A sweep goes in slices of this many connections (about a millisecond of work), spread over a
// quarter of the interval: with tens of thousands of desks, pinging them all and reading their
// pongs in one go would hold up their messages for a large part of a second.
constexpr std::size_t kPingsPerSlice = 64;
constexpr int kSweepSpreadDivisor = 4;

}  // namespace

Heartbeat::Heartbeat(boost::asio::io_context& io, std::chrono::milliseconds interval,
                     const ConnectionRegistry& connections, std::function<void()> onSweep)
    : m_timer(io), m_interval(interval), m_connections(connections), m_onSweep(std::move(onSweep)) {}

void Heartbeat::start() {
    m_stopped = false;
    scheduleSweep();
}

void Heartbeat::stop() {
    m_stopped = true;
    m_timer.cancel();
}

void Heartbeat::scheduleSweep() {
    m_timer.expires_after(m_interval);
    m_timer.async_wait([this](ErrorCode error) {
        if (error || m_stopped) {
            return;
        }
        if (m_onSweep) {
            m_onSweep();
        }
        m_round = m_connections.ids();
        const std::size_t slices = (m_round.size() + kPingsPerSlice - 1) / kPingsPerSlice;
        m_sliceGap = slices > 1
                         ? std::chrono::duration_cast<std::chrono::microseconds>(m_interval) /
                               kSweepSpreadDivisor / static_cast<std::chrono::microseconds::rep>(slices)
                         : std::chrono::microseconds{0};
        pingSlice(0);
    });
}

// Connections may come and go between slices, so the round holds ids, looked up as it goes.
void Heartbeat::pingSlice(std::size_t from) {
    const std::size_t end = std::min(from + kPingsPerSlice, m_round.size());
    for (std::size_t index = from; index < end; ++index) {
        Connection* connection = m_connections.find(m_round[index]);
        if (connection == nullptr || !connection->isOpen()) {
            continue;
        }
        if (connection->unansweredPings() >= kMissedPongLimit) {
            connection->abort("missed " + std::to_string(kMissedPongLimit) + " pongs");
        } else {
            connection->ping();
        }
    }
    if (end < m_round.size()) {
        m_timer.expires_after(m_sliceGap);
        m_timer.async_wait([this, end](ErrorCode error) {
            if (!error && !m_stopped) {
                pingSlice(end);
            }
        });
        return;
    }
    // Given back, so that idle desks do not carry the round's memory between sweeps.
    std::vector<ConnectionId>().swap(m_round);
    scheduleSweep();
}

}  // namespace kelvor::signal
