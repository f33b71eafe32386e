#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "command_line.h"
#include "signal_server.h"

int main(int argc, char* argv[]) {
    using namespace kelvor::signal;
    const CommandLine commandLine = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (commandLine.showHelp) {
        std::fputs(commandLineHelp().c_str(), stdout);
        return 0;
    }
    if (!commandLine.error.empty()) {
        std::fprintf(stderr, "kelvor-signal: %s\nTry 'kelvor-signal --help'.\n", commandLine.error.c_str());
        return 2;
    }

    // Blocked before the server's thread starts, so that it inherits the mask and only sigwait sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    SignalServer server(commandLine.options);
    std::string error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "kelvor-signal: %s\n", error.c_str());
        return 1;
    }
    int received = 0;
    sigwait(&stopSignals, &received);
    server.stop();
    return 0;
}
