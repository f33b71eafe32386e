/*
 * Keeps one timer set to the router's earliest known deadline and sets it again after each expiry.
 */
#include "ring_clock.h"

namespace kelvor::signal {

RingClock::RingClock(boost::asio::io_context& io, SignalRouter& router, ActionsHandler handle)
    : m_timer(io), m_router(router), m_handle(std::move(handle)) {}

void RingClock::rearm() {
    const auto next = m_router.nextDeadline();
    // A later deadline leaves the timer alone: the earlier wake-up calls rearm, which then picks
    // it up.
    if (m_stopped || !next || (m_armed && *next >= m_deadline)) {
        return;
    }
    m_armed = true;
    m_deadline = *next;
    m_timer.expires_at(*next);
    m_timer.async_wait([this](boost::system::error_code error) {
        if (error || m_stopped) {
            return;
        }
        // Cleared before rearm, or the deadline just passed would still count as pending and block
        // later ones.
        m_armed = false;
        m_handle(m_router.expire(SignalRouter::Clock::now()));
        rearm();
    });
}

void RingClock::stop() {
    m_stopped = true;
    m_timer.cancel();
}

}  // namespace kelvor::signal
