#pragma once

#include <cstdint>

namespace kelvor::signal {

// Numbers the server's connections from 1, in the order it accepts them; never reused while it runs.
using ConnectionId = std::uint64_t;

}  // namespace kelvor::signal
