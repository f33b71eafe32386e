#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "binding_copy.h"
#include "command_line.h"
#include "event_log.h"
#include "open_file_limit.h"
#include "signal_server.h"

namespace {

// Desks were told they are registered under bindings that did not reach the disk.
constexpr int kExitBindingsLost = 3;

}  // namespace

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
    if (commandLine.copyBindingsToRedis) {
        const BindingCopy copy =
            copyBindingsToRedis(commandLine.options.dataDirectory, *commandLine.options.redis,
                                commandLine.options.releaseAfter, WallClock::now());
        std::string report = copy.report;
        if (!report.ends_with('\n')) {
            report += '\n';
        }
        // A failure before any counts is one line, said as the program's own.
        if (copy.exitCode == kCopyFailed && report.find('\n') + 1 == report.size()) {
            report = "kelvor-signal: " + report;
        }
        std::fputs(report.c_str(), copy.exitCode == kCopyFailed ? stderr : stdout);
        return copy.exitCode;
    }
#ifdef SIGPIPE
    // A desk that vanishes mid-write must cost an error code, not the process.
    std::signal(SIGPIPE, SIG_IGN);
#endif
#ifdef SIGXFSZ
    // Past a file-size limit a write of the bindings must fail, and be reported, not kill the process.
    std::signal(SIGXFSZ, SIG_IGN);
#endif

    // Caught from here on, before the server starts, so that an early SIGTERM still stops it cleanly.
    boost::asio::io_context waiting(1);
    boost::asio::signal_set stopSignals(waiting, SIGINT, SIGTERM);
    stopSignals.async_wait([](const boost::system::error_code&, int) {});

    // Without this, accepts fail unseen once descriptors run out, and healthy desks wait to get in.
    ServerOptions options = commandLine.options;
    if (const auto openFiles = raiseOpenFileLimit()) {
        const ConnectionCap cap = capConnections(options.maxConnections, *openFiles);
        options.maxConnections = cap.maxConnections;
        if (options.logEvents) {
            EventLog().write(cap.logLine);
        }
    }

    SignalServer server(options);
    std::string error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "kelvor-signal: %s\n", error.c_str());
        return 1;
    }
    waiting.run();
    if (const std::size_t lost = server.closeBindings(); lost != 0) {
        std::fprintf(stderr, "kelvor-signal: %zu desk %s could not be stored and %s lost\n", lost,
                     lost == 1 ? "binding" : "bindings", lost == 1 ? "is" : "are");
        return kExitBindingsLost;
    }
    return 0;
}
