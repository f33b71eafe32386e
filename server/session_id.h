#pragma once

#include <string>

namespace kelvor::signal {

// 128 bits from the system's cryptographic generator, as 32 lower-case hexadecimal digits: a
// session id is all that stands between a stranger and relaying into someone else's session.
// Empty if the generator fails.
std::string generateSessionId();

}  // namespace kelvor::signal
