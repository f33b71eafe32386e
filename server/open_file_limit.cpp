#include "open_file_limit.h"

#include <algorithm>

#if defined(__unix__) || defined(__APPLE__)
#include <sys/resource.h>
#endif

namespace kelvor::signal {

namespace {

constexpr std::size_t kReservedDescriptors = 64;

}  // namespace

std::optional<std::size_t> raiseOpenFileLimit() {
#if defined(__unix__) || defined(__APPLE__)
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return std::nullopt;
    }
    if (limit.rlim_cur != limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        // Some systems refuse an unlimited soft limit; the old one then stays.
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) {
            limit = raised;
        }
    }
    if (limit.rlim_cur == RLIM_INFINITY) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(limit.rlim_cur);
#else
    return std::nullopt;
#endif
}

ConnectionCap capConnections(std::size_t maxConnections, std::size_t openFileLimit) {
    // Under a tiny limit the reserve would leave nothing; half of it then goes to connections.
    const std::size_t allowed =
        openFileLimit > 2 * kReservedDescriptors ? openFileLimit - kReservedDescriptors : openFileLimit / 2;
    const std::string limitText = "open-file limit " + std::to_string(openFileLimit);
    if (maxConnections <= allowed) {
        return {maxConnections, limitText + ": up to " + std::to_string(maxConnections) + " connections"};
    }
    return {allowed, limitText + ": --max-connections lowered from " + std::to_string(maxConnections) +
                         " to " + std::to_string(allowed)};
}

}  // namespace kelvor::signal
