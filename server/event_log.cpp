/*
 * Turns an event into one stamped line and passes it to the sink. An empty sink, which is what
 * silent sets, drops the event before any line is built.
 */
#include "event_log.h"

#include <cstdio>

#include "utc_time.h"

namespace kelvor::signal {

EventLog::EventLog()
    : m_sink([](std::string_view line) {
        // One call per line, so that lines from two threads never interleave.
        std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    }) {}

EventLog::EventLog(Sink sink) : m_sink(std::move(sink)) {}

EventLog EventLog::silent() {
    return EventLog(Sink{});
}

void EventLog::write(std::string_view event) const {
    if (m_sink) {
        m_sink(line(std::time(nullptr), event));
    }
}

std::string EventLog::line(std::time_t time, std::string_view event) {
    const std::tm utc = utcTime(time);
    char stamp[32];
    // strftime returns the length without the terminator, 19 for a four-digit year, so only the
    // text is copied.
    const std::size_t length = std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &utc);
    std::string result(stamp, length);
    result += " kelvor-signal: ";
    result += event;
    return result;
}

}  // namespace kelvor::signal
