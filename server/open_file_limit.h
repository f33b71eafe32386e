#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace kelvor::signal {

// Raises the process's open-file soft limit to its hard limit and returns the limit then in force;
// nothing where the system has no such limit (Windows).
std::optional<std::size_t> raiseOpenFileLimit();

struct ConnectionCap {
    std::size_t maxConnections = 0;
    // For the log, whether or not the cap changed anything.
    std::string logLine;
};

// Each connection holds one descriptor; the rest of the process (listener, standard streams, the
// event loop, certificate files) keeps a reserve, so accepts never fail for want of descriptors.
ConnectionCap capConnections(std::size_t maxConnections, std::size_t openFileLimit);

}  // namespace kelvor::signal
