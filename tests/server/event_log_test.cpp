/*
 * Checks that a log line is a UTC stamp, the program's name and the message, exactly for line,
 * which is given its time in Unix seconds, and by pattern for write, which is given none.
 */
#include "event_log.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

using kelvor::signal::EventLog;

namespace {

TEST(EventLog, LinesAreStampedInUtc) {
    EXPECT_EQ(EventLog::line(0, "stopped"), "1970-01-01 00:00:00 kelvor-signal: stopped");
    EXPECT_EQ(EventLog::line(1797391131, "connection #7 closed: closed"),
              "2026-12-16 03:18:51 kelvor-signal: connection #7 closed: closed");
}

TEST(EventLog, AnInjectedSinkGetsEachFinishedLine) {
    std::vector<std::string> lines;
    // The sink receives a view, so the text is copied into a string that lasts beyond the call.
    const EventLog log([&lines](std::string_view line) { lines.emplace_back(line); });
    log.write("listening on 127.0.0.1:4001");
    ASSERT_EQ(lines.size(), 1u);
    const std::regex stamped(
        R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d kelvor-signal: listening on 127\.0\.0\.1:4001)");
    EXPECT_TRUE(std::regex_match(lines[0], stamped)) << lines[0];
}

}  // namespace
