#pragma once

#include <string>
#include <vector>

#include "signal_server.h"

namespace kelvor::signal {

struct CommandLine {
    ServerOptions options;
    bool showHelp = false;
    // Empty when the arguments were understood.
    std::string error;
};

// The arguments after the program name.
CommandLine parseCommandLine(const std::vector<std::string>& arguments);
std::string commandLineHelp();

}  // namespace kelvor::signal
