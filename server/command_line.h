#pragma once

#include <string>
#include <vector>

#include "signal_server.h"

namespace kelvor::signal {

// Where the program keeps its bindings unless told otherwise: relative to the working folder.
inline constexpr const char* kDefaultDataDirectory = "kelvor-signal";

struct CommandLine {
    ServerOptions options;
    bool showHelp = false;
    // Copy the bindings of --data-dir into --redis and exit, in place of serving.
    bool copyBindingsToRedis = false;
    // Empty when the arguments were understood.
    std::string error;
};

// The arguments after the program name.
CommandLine parseCommandLine(const std::vector<std::string>& arguments);
std::string commandLineHelp();

}  // namespace kelvor::signal
