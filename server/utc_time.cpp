/*
 * Converts through the platform's reentrant function; Windows and POSIX take the arguments in
 * opposite order.
 */
#include "utc_time.h"

namespace kelvor::signal {

std::tm utcTime(std::time_t time) {
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &time);
#else
    gmtime_r(&time, &utc);
#endif
    return utc;
}

}  // namespace kelvor::signal
