#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <string_view>

namespace kelvor::signal {

// The server's log: one line per connection and call event, stamped with the UTC time. Written to
// standard error unless a sink is given (tests keep the lines to look at them).
class EventLog {
public:
    // Receives each finished line, without its line feed.
    using Sink = std::function<void(std::string_view line)>;

    EventLog();
    explicit EventLog(Sink sink);
    // Writes nothing at all.
    static EventLog silent();

    void write(std::string_view event) const;
    // "2026-12-16 03:18:51 kelvor-signal: event"
    static std::string line(std::time_t time, std::string_view event);

private:
    Sink m_sink;
};

}  // namespace kelvor::signal
