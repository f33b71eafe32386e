#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <functional>

#include "signal_router.h"

namespace kelvor::signal {

// The timer that ends calls which rang too long, drops desks that never proved their ID, stamps
// online desks, releases unseen IDs and sweeps the counts of quiet sources: it wakes at the
// router's next deadline, lets the router expire what is due and hands the resulting actions on.
// Runs on the server's thread.
class RingClock {
public:
    using ActionsHandler = std::function<void(const SignalRouter::Actions&)>;

    RingClock(boost::asio::io_context& io, SignalRouter& router, ActionsHandler handle);

    // After anything that may have started a call or a challenge: wakes earlier if a new deadline
    // comes sooner.
    void rearm();
    // No expiry runs after this.
    void stop();

private:
    boost::asio::steady_timer m_timer;
    SignalRouter& m_router;
    ActionsHandler m_handle;
    SignalRouter::TimePoint m_deadline{};
    bool m_armed = false;
    bool m_stopped = false;
};

}  // namespace kelvor::signal
