/*
 * Turns the program's arguments into options, and the same table of flags into the help text, so
 * what is parsed and what is documented come from one list. For each argument the parser looks up
 * its table entry and, when the flag takes a value or is a switch, hands over to that entry's
 * reader, which writes into the options or returns an error text. The first error ends the loop.
 * Rules that tie two flags together are checked after the loop, so the order of the arguments does
 * not matter to them. Nothing is printed here: the outcome, good or bad, travels back in the
 * returned struct.
 */
#include "command_line.h"

#include <charconv>
#include <functional>
#include <optional>
#include <string_view>
#include <variant>

#include "node_id.h"
#include "redis_address.h"

namespace kelvor::signal {

namespace {

// A call that rings longer than ten minutes has been forgotten, not left unanswered.
constexpr std::size_t kMinRingTimeoutSeconds = 1;
constexpr std::size_t kMaxRingTimeoutSeconds = 600;
// Where the descriptions of the flags start, and where their lines wrap.
constexpr std::size_t kHelpIndent = 27;
// With the indent of 27 this leaves 66 columns for the text of a description.
constexpr std::size_t kHelpWidth = 93;

// The target type sets the range: 70000 fits a std::size_t but is refused as a std::uint16_t, with
// no separate check by the caller.
template <class Number>
std::optional<Number> parsedNumber(const std::string& text) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use and still reports success, so the end
    // must be compared too: "80x" would otherwise read as 80. It skips no blanks and takes no plus
    // sign, nor a minus for an unsigned type, so " 80", "+80" and "-1" are refused as well.
    if (error != std::errc{} || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

// Each reader takes the flag's value into the options and returns what is wrong with it, or nothing.
using ValueReader =
    std::function<std::string(std::string_view flag, const std::string& value, ServerOptions&)>;

// Writes the target when the whole text parsed, and leaves it as it was otherwise. Zero passes,
// since for many of these flags it means no limit; a flag with a lower bound goes through
// boundedNumber.
std::string wholeNumber(std::string_view flag, const std::string& value, std::size_t& target) {
    const auto count = parsedNumber<std::size_t>(value);
    if (!count) {
        return std::string(flag) + " must be a whole number, not " + value;
    }
    target = *count;
    return {};
}

// A whole number from min to max, in the unit named, as Duration.
template <class Duration>
std::string boundedNumber(std::string_view flag, const std::string& value, std::size_t min, std::size_t max,
                          std::string_view unit, Duration& target) {
    // Read into a local first, so that a number out of range does not reach the target. The check
    // also comes before the conversion to Duration, whose count may be of a narrower or signed
    // type.
    std::size_t count = 0;
    if (std::string error = wholeNumber(flag, value, count); !error.empty()) {
        return error;
    }
    // Both ends are allowed. With 1 to 600 seconds, 600 passes and 601 gives "--ring-timeout must
    // be from 1 to 600 seconds, not 601".
    if (count < min || count > max) {
        return std::string(flag) + " must be from " + std::to_string(min) + " to " + std::to_string(max) +
               " " + std::string(unit) + ", not " + value;
    }
    target = Duration(count);
    return {};
}

// One entry of the table, used both to parse the flag and to print its help. The texts are views,
// not copies, so they must outlive the table, as string literals do.
struct Flag {
    enum class Kind {
        Value,    // --flag VALUE or --flag=VALUE
        Switch,   // --flag alone
        Help,     // shows the help, whatever follows an =
        Command,  // --flag alone: the program does this in place of serving
    };
    // As the help shows them: "-h, --help" answers to both.
    std::string_view names;
    // Shown after the names; empty for a switch.
    std::string_view valueName;
    std::string_view help;
    Kind kind = Kind::Value;
    // Needed for Value and Switch, whose reader the parser calls. Help and Command entries leave
    // it empty, as the parser deals with them before that point; calling an empty std::function
    // would throw.
    ValueReader read;
};

// Every flag the program takes, in the order the help lists them: a new flag is one entry here.
const std::vector<Flag>& flags() {
    using Kind = Flag::Kind;
    // Built on the first call and constant from then on, so the pointers findFlag returns into it
    // stay valid until the program exits.
    static const std::vector<Flag> table = {
        {"--listen", "ADDR", "IP address to listen on (default 127.0.0.1; 0.0.0.0 for every interface)",
         Kind::Value,
         [](std::string_view, const std::string& value, ServerOptions& options) {
             options.listenAddress = value;
             // Spelled out as std::string, not as {}: the lambda's return type is deduced, and its
             // return statements must all agree on it.
             return std::string();
         }},
        {"--port", "N", "TCP port (default 4001; 0 picks a free one)", Kind::Value,
         [](std::string_view, const std::string& value, ServerOptions& options) {
             // Parsing as a 16-bit number is the whole range check: 65535 fits, 65536 does not,
             // and 0 is let through for a port picked at start.
             const auto port = parsedNumber<std::uint16_t>(value);
             if (!port) {
                 return "--port must be a number from 0 to 65535, not " + value;
             }
             options.port = *port;
             return std::string();
         }},
        {"--tls-cert", "FILE", "PEM certificate chain; with --tls-key the server speaks wss", Kind::Value,
         [](std::string_view, const std::string& value, ServerOptions& options) {
             options.tlsCertificateFile = value;
             return std::string();
         }},
        {"--tls-key", "FILE", "PEM private key for --tls-cert", Kind::Value,
         [](std::string_view, const std::string& value, ServerOptions& options) {
             options.tlsKeyFile = value;
             return std::string();
         }},
        {"--max-per-address", "N",
         "connections allowed from one IP address, an IPv6 /64 counting as one (default 64, 0 = no limit)",
         Kind::Value,
         [](std::string_view flag, const std::string& value, ServerOptions& options) {
             return wholeNumber(flag, value, options.maxPerAddress);
         }},
        {"--max-connections", "N",
         "connections allowed in total (default 100000; lowered at start to what the open-file limit allows)",
         Kind::Value,
         [](std::string_view flag, const std::string& value, ServerOptions& options) {
             return wholeNumber(flag, value, options.maxConnections);
         }},
        {"--ring-timeout", "SECONDS",
         "how long a call rings unanswered before the caller is told (default 60, from 1 to 600)",
         Kind::Value,
         [](std::string_view flag, const std::string& value, ServerOptions& options) {
             // boundedNumber wraps the bare count in the type of its target, so the target must be
             // in seconds here: given a milliseconds target, 90 would become 90 ms. The assignment
             // below converts if the option has a finer unit.
             std::chrono::seconds timeout{};
             std::string error = boundedNumber(flag, value, kMinRingTimeoutSeconds, kMaxRingTimeoutSeconds,
                                               "seconds", timeout);
             if (error.empty()) {
                 options.router.ringTimeout = timeout;
             }
             return error;
         }},
        {"--max-ringing-per-desk", "N", "calls ringing at one desk at a time (default 10, 0 = no limit)",
         Kind::Value,
         [](std::string_view flag, const std::string& value, ServerOptions& options) {
             return wholeNumber(flag, value, options.router.maxRingingPerDesk);
         }},
        {"--incoming-calls-per-minute", "N",
         "calls that may ring at one desk in a minute (default 30, 0 = no limit)", Kind::Value,
         [](std::string_view flag, const std::string& value, ServerOptions& options) {
             return wholeNumber(flag, value, options.router.incomingCallsPerMinute);
         }},
        {"--incoming-calls-per-address-per-minute", "N",
         "calls from one IP address that may ring at one desk in a minute: its share of "
         "--incoming-calls-per-minute (default 10, 0 = no limit)",
         Kind::Value,
         [](std::string_view flag, const std::string& value, ServerOptions& options) {
             return wholeNumber(flag, value, options.router.incomingCallsPerAddressPerMinute);
         }},
        {"--calls-per-address-per-minute", "N",
         "call requests from one IP address in a minute, whatever Desk IDs make them (default 60, 0 = no "
         "limit)",
         Kind::Value,
         [](std::string_view flag, const std::string& value, ServerOptions& options) {
             return wholeNumber(flag, value, options.router.callRequestsPerAddressPerMinute);
         }},
        {"--new-ids-per-address-per-hour", "N",
         "Desk IDs that desks from one IP address, an IPv6 /64 counting as one, may bind to a new key in "
         "an hour; owners coming back never count (default 30, 0 = no limit)",
         Kind::Value,
         [](std::string_view flag, const std::string& value, ServerOptions& options) {
             return wholeNumber(flag, value, options.router.newIdsPerAddressPerHour);
         }},
        {"--new-ids-per-hour", "N",
         "Desk IDs that may be bound to a new key in an hour, from all addresses (default 1000, 0 = no "
         "limit)",
         Kind::Value,
         [](std::string_view flag, const std::string& value, ServerOptions& options) {
             return wholeNumber(flag, value, options.router.newIdsPerHour);
         }},
        {"--server-name", "HOST[:PORT]",
         "a name desks dial this server by, as in their Settings, and the port they dial if it is not "
         "--port; once per name. A desk's proof must name one of them. Without it: the address a desk "
         "reached and, for a desk that came over loopback, localhost and the loopback addresses, at --port",
         Kind::Value,
         [](std::string_view flag, const std::string& value, ServerOptions& options) {
             const std::optional<ServerName> name = parseServerName(value);
             if (!name) {
                 return std::string(flag) +
                        " must be HOST or HOST:PORT, an IPv6 address in brackets before a "
                        ":PORT, not " +
                        value;
             }
             // Appends, so repeating the flag adds a name, where repeating a flag such as --port
             // replaces the earlier value.
             options.router.serverNames.push_back(*name);
             return std::string();
         }},
        {"--data-dir", "DIR",
         "folder of the file that binds each Desk ID to its desk's key (default ./kelvor-signal, made if "
         "missing); with --redis the bindings are in Redis and the folder is left alone",
         Kind::Value,
         [](std::string_view, const std::string& value, ServerOptions& options) {
             if (value.empty()) {
                 return std::string("--data-dir needs a folder");
             }
             options.dataDirectory = value;
             return std::string();
         }},
        {"--release-after", "DAYS",
         "a Desk ID unseen this long may be taken by another desk (default 180, from 1 to 36500)",
         Kind::Value,
         [](std::string_view flag, const std::string& value, ServerOptions& options) {
             // The bounds are counts taken from the shared constants, so the error message follows
             // them when they change; the help text above spells its numbers out and has to be
             // edited by hand.
             return boundedNumber(flag, value, static_cast<std::size_t>(kMinReleaseAfter.count()),
                                  static_cast<std::size_t>(kMaxReleaseAfter.count()), "days",
                                  options.releaseAfter);
         }},
        {"--redis", "URL",
         "redis://HOST:PORT/DB of the Redis that the nodes of a cluster share; turns cluster mode on "
         "(default: none, one node alone)",
         Kind::Value,
         [](std::string_view flag, const std::string& value, ServerOptions& options) {
             auto address = parseRedisAddress(value);
             if (const auto* error = std::get_if<std::string>(&address)) {
                 return std::string(flag) + ": " + *error;
             }
             // The error alternative was ruled out above, so std::get finds the address and does
             // not throw.
             options.redis = std::get<RedisAddress>(std::move(address));
             return std::string();
         }},
        {"--node-id", "NAME",
         "this node's name in the cluster, unique among its nodes: 1 to 64 of letters, digits, '.', "
         "'_', ':' and '-' (default: host name and port)",
         Kind::Value,
         [](std::string_view flag, const std::string& value, ServerOptions& options) {
             if (!isNodeId(value)) {
                 return std::string(flag) + " must be 1 to " + std::to_string(kMaxNodeIdLength) +
                        " of letters, digits, '.', '_', ':' and '-', not " + value;
             }
             options.router.nodeId = value;
             return std::string();
         }},
        {"--copy-bindings-to-redis",
         "",
         "copy the Desk ID bindings of --data-dir into --redis and exit, leaving IDs that Redis binds to "
         "another key alone; safe to run again. Exit 0 when all are in Redis, 4 when some were left "
         "alone (listed), 1 when the file or Redis failed. Run it with the node stopped",
         Kind::Command,
         {}},
        {"--trusted-proxy", "ADDR",
         "a load balancer (an IP address or a CIDR range) whose connections begin with a PROXY header "
         "(version 2, or 1), whose source address then counts as the desk's; once per address or range. "
         "A connection from it without a valid header is closed (default: none, no header is read)",
         Kind::Value,
         [](std::string_view flag, const std::string& value, ServerOptions& options) {
             const std::optional<AddressRange> range = parseAddressRange(value);
             if (!range) {
                 return std::string(flag) +
                        " must be an IP address or ADDR/LENGTH with no bits set past the length, not " +
                        value;
             }
             options.trustedProxies.push_back(*range);
             return std::string();
         }},
        {"--quiet", "", "no log lines on standard error", Kind::Switch,
         [](std::string_view, const std::string&, ServerOptions& options) {
             options.logEvents = false;
             return std::string();
         }},
        {"-h, --help", "", "show this help and exit", Kind::Help, {}},
    };
    return table;
}

// Compares whole names, without abbreviations: "--max" matches nothing. Returns null for an
// unknown name.
const Flag* findFlag(std::string_view name) {
    for (const Flag& flag : flags()) {
        for (std::string_view names = flag.names; !names.empty();) {
            // Steps through the names separated by a comma and a blank. For "-h, --help" the first
            // round compares "-h" and the second "--help"; with no comma left, substr takes the
            // rest and the loop ends after it.
            const auto comma = names.find(", ");
            if (names.substr(0, comma) == name) {
                return &flag;
            }
            names = comma == std::string_view::npos ? std::string_view() : names.substr(comma + 2);
        }
    }
    return nullptr;
}

// The text as lines of at most kHelpWidth columns, each after kHelpIndent blanks but the first,
// which goes on after what the line already holds.
void appendWrapped(std::string& help, std::string_view text) {
    // Assumes the caller has already filled the line up to the indent; otherwise the first line
    // would wrap in the wrong place.
    std::size_t column = kHelpIndent;
    bool lineStart = true;
    while (!text.empty()) {
        const auto blank = text.find(' ');
        const std::string_view word = text.substr(0, blank);
        text = blank == std::string_view::npos ? std::string_view() : text.substr(blank + 1);
        // The 1 is the blank before the word. At column 90 a word of two letters ends at 93 and
        // stays, while one of three moves to the next line. A word at the start of a line is
        // placed whatever its length, so an overlong one sticks out and is not split.
        if (!lineStart && column + 1 + word.size() > kHelpWidth) {
            help += "\n" + std::string(kHelpIndent, ' ');
            column = kHelpIndent;
            lineStart = true;
        }
        if (!lineStart) {
            help += ' ';
            ++column;
        }
        help += word;
        column += word.size();
        lineStart = false;
    }
    help += '\n';
}

}  // namespace

std::string commandLineHelp() {
    std::string help =
        "Usage: kelvor-signal [options]\n"
        "\n"
        "Signaling server for Kelvor Atrium desks: registers desks on "
        "ws://ADDR:PORT/desktop and routes\n"
        "their calls.\n"
        "\n"
        "Options:\n";
    for (const Flag& flag : flags()) {
        // The label is padded to the indent when shorter than 27. "  --max-ringing-per-desk N" has
        // 26 characters and gets one blank; "  --server-name HOST[:PORT]" has exactly 27, which
        // would leave no gap, so its description starts on the next line.
        std::string label = "  " + std::string(flag.names);
        if (!flag.valueName.empty()) {
            label += " " + std::string(flag.valueName);
        }
        // A label too long for its column gets a line of its own.
        label += label.size() < kHelpIndent ? std::string(kHelpIndent - label.size(), ' ')
                                            : "\n" + std::string(kHelpIndent, ' ');
        help += label;
        appendWrapped(help, flag.help);
    }
    help +=
        "\n"
        "SIGINT or SIGTERM closes every connection and exits.\n";
    return help;
}

CommandLine parseCommandLine(const std::vector<std::string>& arguments) {
    CommandLine result;
    // Set before the loop, so that --data-dir replaces it.
    result.options.dataDirectory = kDefaultDataDirectory;
    for (std::size_t index = 0; index < arguments.size() && result.error.empty(); ++index) {
        // A copy, because the value is cut off it below; the argument itself stays whole for the
        // error message.
        std::string name = arguments[index];
        std::optional<std::string> inlineValue;
        // Splits at the first equals sign, so "--data-dir=a=b" gives the value "a=b". Names with a
        // single dash are not split: "-h=x" is looked up as it stands and is unknown.
        if (const auto equals = name.find('='); name.starts_with("--") && equals != std::string::npos) {
            inlineValue = name.substr(equals + 1);
            name.resize(equals);
        }
        const Flag* flag = findFlag(name);
        // Parsing goes on after the help flag, so a later mistake can set the error while showHelp
        // is true; the caller has to choose which comes first.
        if (flag != nullptr && flag->kind == Flag::Kind::Help) {
            result.showHelp = true;
            continue;
        }
        // Sets the one command's field without asking which entry matched, so a second Command
        // entry would need a way to tell them apart here.
        if (flag != nullptr && flag->kind == Flag::Kind::Command && !inlineValue) {
            result.copyBindingsToRedis = true;
            continue;
        }
        // A switch given a value is not a flag the program knows.
        if (flag == nullptr || (flag->kind != Flag::Kind::Value && inlineValue)) {
            result.error = "unknown option " + arguments[index];
            break;
        }
        if (flag->kind == Flag::Kind::Switch) {
            result.error = flag->read(name, {}, result.options);
            continue;
        }
        // An inline value may be empty, as in "--listen=", and still counts as given; each reader
        // decides whether to accept it.
        if (!inlineValue && index + 1 >= arguments.size()) {
            result.error = name + " needs a value";
            break;
        }
        // Steps past the value so that the loop does not take it for a flag. The next argument is
        // used whatever it looks like: "--listen --quiet" makes "--quiet" the address. The check
        // above keeps the index in range.
        const std::string value = inlineValue ? *inlineValue : arguments[++index];
        result.error = flag->read(name, value, result.options);
    }
    // Unequal emptiness means that just one of the two files was named. Both or neither passes.
    if (result.error.empty() &&
        result.options.tlsCertificateFile.empty() != result.options.tlsKeyFile.empty()) {
        result.error = "--tls-cert and --tls-key go together";
    }
    // An empty node id stands for one not given. Each of these checks first looks for an earlier
    // error, so the first one found is the one reported.
    if (result.error.empty() && !result.options.router.nodeId.empty() && !result.options.redis) {
        result.error = "--node-id needs --redis";
    }
    if (result.error.empty() && result.copyBindingsToRedis && !result.options.redis) {
        result.error = "--copy-bindings-to-redis needs --redis";
    }
    return result;
}

}  // namespace kelvor::signal
