/*
 * Checks how a wished number of connections is fitted under the open-file limit, and that the
 * process's soft limit is raised to its hard limit. The first test is pure calculation over a
 * table. The second changes the real limit of the test process and reads it back from the system.
 */
#include "open_file_limit.h"

#include <gtest/gtest.h>

#if defined(__unix__) || defined(__APPLE__)
#include <sys/resource.h>
#endif

using kelvor::signal::capConnections;

namespace {

// The log line speaks of lowering only when the cap is below the wish: with a limit of 1024, 960
// passes as it is and 961 is lowered. The two rules meet without a jump, as 128 - 64 and 128 / 2
// are both 64.
struct CapCase {
    std::size_t maxConnections;
    std::size_t openFileLimit;
    std::size_t expected;
    const char* logLine;
};

// 64 descriptors stay with the process; under 129 only half go to connections.
const CapCase kCases[] = {
    {100000, 1048576, 100000, "open-file limit 1048576: up to 100000 connections"},
    {100000, 1024, 960, "open-file limit 1024: --max-connections lowered from 100000 to 960"},
    {960, 1024, 960, "open-file limit 1024: up to 960 connections"},
    {961, 1024, 960, "open-file limit 1024: --max-connections lowered from 961 to 960"},
    {100000, 129, 65, "open-file limit 129: --max-connections lowered from 100000 to 65"},
    {100000, 128, 64, "open-file limit 128: --max-connections lowered from 100000 to 64"},
    {100000, 20, 10, "open-file limit 20: --max-connections lowered from 100000 to 10"},
};

TEST(OpenFileLimit, CapsConnectionsBelowTheLimit) {
    for (const CapCase& row : kCases) {
        const auto cap = capConnections(row.maxConnections, row.openFileLimit);
        EXPECT_EQ(cap.maxConnections, row.expected) << row.logLine;
        EXPECT_EQ(cap.logLine, row.logLine);
    }
}

#if defined(__unix__) || defined(__APPLE__)
TEST(OpenFileLimit, SoftLimitIsRaisedToTheHardLimit) {
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
    const auto raised = kelvor::signal::raiseOpenFileLimit();
    rlimit after{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &after), 0);
    // Without a finite hard limit there is no number to compare with. The limit was raised before
    // this point, so the call itself still ran.
    if (before.rlim_max == RLIM_INFINITY) {
        GTEST_SKIP() << "no finite hard limit";
    }
    EXPECT_EQ(after.rlim_cur, before.rlim_max);
    ASSERT_TRUE(raised.has_value());
    EXPECT_EQ(*raised, static_cast<std::size_t>(before.rlim_max));
}
#endif

}  // namespace
