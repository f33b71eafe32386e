#include "command_line.h"

#include <charconv>
#include <limits>
#include <optional>

namespace kelvor::signal {

namespace {

// A call that rings longer than ten minutes has been forgotten, not left unanswered.
constexpr std::size_t kMinRingTimeoutSeconds = 1;
constexpr std::size_t kMaxRingTimeoutSeconds = 600;

template <class Number>
std::optional<Number> parsedNumber(const std::string& text) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::string commandLineHelp() {
    return "Usage: kelvor-signal [options]\n"
           "\n"
           "Signaling server for Kelvor Atrium desks: registers desks on ws://ADDR:PORT/desktop and routes\n"
           "their calls.\n"
           "\n"
           "Options:\n"
           "  --listen ADDR            IP address to listen on (default 127.0.0.1; 0.0.0.0 for every\n"
           "                           interface)\n"
           "  --port N                 TCP port (default 4001; 0 picks a free one)\n"
           "  --tls-cert FILE          PEM certificate chain; with --tls-key the server speaks wss\n"
           "  --tls-key FILE           PEM private key for --tls-cert\n"
           "  --max-per-address N      connections allowed from one IP address (default 64, 0 = no limit)\n"
           "  --max-connections N      connections allowed in total (default 100000; lowered at start to\n"
           "                           what the open-file limit allows)\n"
           "  --ring-timeout SECONDS   how long a call rings unanswered before the caller is told\n"
           "                           (default 60, from 1 to 600)\n"
           "  --max-ringing-per-desk N calls ringing at one desk at a time (default 10, 0 = no limit)\n"
           "  --incoming-calls-per-minute N\n"
           "                           calls that may ring at one desk in a minute (default 30, 0 = no\n"
           "                           limit)\n"
           "  --calls-per-address-per-minute N\n"
           "                           call requests from one IP address in a minute, whatever Desk IDs\n"
           "                           make them (default 60, 0 = no limit)\n"
           "  --data-dir DIR           folder of the file that binds each Desk ID to its desk's key\n"
           "                           (default ./kelvor-signal, made if missing)\n"
           "  --release-after DAYS     a Desk ID unseen this long may be taken by another desk (default\n"
           "                           180, from 1 to 36500)\n"
           "  --quiet                  no log lines on standard error\n"
           "  -h, --help               show this help and exit\n"
           "\n"
           "SIGINT or SIGTERM closes every connection and exits.\n";
}

CommandLine parseCommandLine(const std::vector<std::string>& arguments) {
    CommandLine result;
    result.options.dataDirectory = kDefaultDataDirectory;
    for (std::size_t index = 0; index < arguments.size() && result.error.empty(); ++index) {
        std::string flag = arguments[index];
        std::optional<std::string> inlineValue;
        if (const auto equals = flag.find('='); flag.starts_with("--") && equals != std::string::npos) {
            inlineValue = flag.substr(equals + 1);
            flag.resize(equals);
        }
        if (flag == "-h" || flag == "--help") {
            result.showHelp = true;
            continue;
        }
        if (flag == "--quiet" && !inlineValue) {
            result.options.logEvents = false;
            continue;
        }
        const bool takesValue =
            flag == "--listen" || flag == "--port" || flag == "--tls-cert" || flag == "--tls-key" ||
            flag == "--max-per-address" || flag == "--max-connections" || flag == "--ring-timeout" ||
            flag == "--max-ringing-per-desk" || flag == "--incoming-calls-per-minute" ||
            flag == "--calls-per-address-per-minute" || flag == "--data-dir" || flag == "--release-after";
        if (!takesValue) {
            result.error = "unknown option " + arguments[index];
            break;
        }
        if (!inlineValue && index + 1 >= arguments.size()) {
            result.error = flag + " needs a value";
            break;
        }
        const std::string value = inlineValue ? *inlineValue : arguments[++index];
        if (flag == "--listen") {
            result.options.listenAddress = value;
        } else if (flag == "--data-dir") {
            if (value.empty()) {
                result.error = "--data-dir needs a folder";
            }
            result.options.dataDirectory = value;
        } else if (flag == "--tls-cert") {
            result.options.tlsCertificateFile = value;
        } else if (flag == "--tls-key") {
            result.options.tlsKeyFile = value;
        } else if (flag == "--port") {
            const auto port = parsedNumber<std::uint16_t>(value);
            if (!port) {
                result.error = "--port must be a number from 0 to 65535, not " + value;
            } else {
                result.options.port = *port;
            }
        } else {
            const auto count = parsedNumber<std::size_t>(value);
            if (!count) {
                result.error = flag + " must be a whole number, not " + value;
            } else if (flag == "--ring-timeout") {
                if (*count < kMinRingTimeoutSeconds || *count > kMaxRingTimeoutSeconds) {
                    result.error = "--ring-timeout must be from " + std::to_string(kMinRingTimeoutSeconds) +
                                   " to " + std::to_string(kMaxRingTimeoutSeconds) + " seconds, not " + value;
                } else {
                    result.options.router.ringTimeout = std::chrono::seconds(*count);
                }
            } else if (flag == "--release-after") {
                if (*count < static_cast<std::size_t>(kMinReleaseAfter.count()) ||
                    *count > static_cast<std::size_t>(kMaxReleaseAfter.count())) {
                    result.error = "--release-after must be from " +
                                   std::to_string(kMinReleaseAfter.count()) + " to " +
                                   std::to_string(kMaxReleaseAfter.count()) + " days, not " + value;
                } else {
                    result.options.releaseAfter = std::chrono::days(*count);
                }
            } else if (flag == "--max-per-address") {
                result.options.maxPerAddress = *count;
            } else if (flag == "--max-ringing-per-desk") {
                result.options.router.maxRingingPerDesk = *count;
            } else if (flag == "--incoming-calls-per-minute") {
                result.options.router.incomingCallsPerMinute = *count;
            } else if (flag == "--calls-per-address-per-minute") {
                result.options.router.callRequestsPerAddressPerMinute = *count;
            } else {
                result.options.maxConnections = *count;
            }
        }
    }
    if (result.error.empty() &&
        result.options.tlsCertificateFile.empty() != result.options.tlsKeyFile.empty()) {
        result.error = "--tls-cert and --tls-key go together";
    }
    return result;
}

}  // namespace kelvor::signal
