#pragma once

#include <ctime>

namespace kelvor::signal {

// The calendar time in UTC. The only place that knows the platform's thread-safe gmtime.
std::tm utcTime(std::time_t time);

}  // namespace kelvor::signal
