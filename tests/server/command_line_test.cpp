/*
 * Feeds argument lists straight to parseCommandLine and checks the options and the error string
 * that come back. The lists hold no program name, so an empty list stands for a run without flags.
 * A bad command line is reported through error, which is empty on success, so the tests look at it
 * before they read options. Two table-driven suites push numeric flags to their bounds, and
 * further tests cover the default node ID, server names, plain error cases and the help text.
 */
#include "command_line.h"
#include "node_id.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

using kelvor::signal::commandLineHelp;
using kelvor::signal::defaultNodeId;
using kelvor::signal::parseCommandLine;

namespace {

using Arguments = std::vector<std::string>;

// Pins the values a run without flags gets. Changing a shipped default means changing it here too.
TEST(CommandLine, Defaults) {
    const auto commandLine = parseCommandLine({});
    EXPECT_TRUE(commandLine.error.empty());
    EXPECT_FALSE(commandLine.showHelp);
    EXPECT_EQ(commandLine.options.listenAddress, "127.0.0.1");
    EXPECT_EQ(commandLine.options.port, std::uint16_t{4001});
    EXPECT_EQ(commandLine.options.maxPerAddress, std::size_t{64});
    EXPECT_EQ(commandLine.options.router.ringTimeout, std::chrono::seconds(60));
    EXPECT_EQ(commandLine.options.dataDirectory, "kelvor-signal");
    EXPECT_EQ(commandLine.options.releaseAfter, std::chrono::days(180));
    // With no --redis the address stays unset, and the parser leaves the node ID empty instead of
    // making one up.
    EXPECT_FALSE(commandLine.options.redis);
    EXPECT_TRUE(commandLine.options.router.nodeId.empty());
}

TEST(CommandLine, ClusterMode) {
    // A value may follow its flag as the next word or be joined to it with an equals sign; this
    // list uses both forms.
    const auto commandLine = parseCommandLine({"--redis", "redis://10.0.0.5:6380/2", "--node-id=signal-a"});
    ASSERT_TRUE(commandLine.error.empty()) << commandLine.error;
    // Must stop the test when it fails, as the lines below reach through the address.
    ASSERT_TRUE(commandLine.options.redis);
    EXPECT_EQ(commandLine.options.redis->host, "10.0.0.5");
    EXPECT_EQ(commandLine.options.redis->port, 6380);
    EXPECT_EQ(commandLine.options.redis->database, 2u);
    EXPECT_EQ(commandLine.options.router.nodeId, "signal-a");

    // A node ID alone is refused even though the name itself is valid: the two flags depend on
    // each other in one direction only, since --redis without --node-id is accepted below.
    EXPECT_EQ(parseCommandLine({"--node-id", "a"}).error, "--node-id needs --redis");
    const auto copy = parseCommandLine({"--copy-bindings-to-redis", "--redis", "redis://127.0.0.1:6379/0"});
    EXPECT_TRUE(copy.error.empty()) << copy.error;
    EXPECT_TRUE(copy.copyBindingsToRedis);
    EXPECT_FALSE(parseCommandLine({"--redis", "redis://127.0.0.1:6379/0"}).copyBindingsToRedis);
    EXPECT_EQ(parseCommandLine({"--copy-bindings-to-redis"}).error, "--copy-bindings-to-redis needs --redis");
    // The copy flag is a bare switch. Joined to a value it no longer matches, so the whole word
    // comes back as an unknown option.
    EXPECT_EQ(parseCommandLine({"--copy-bindings-to-redis=yes", "--redis", "redis://127.0.0.1:6379/0"}).error,
              "unknown option --copy-bindings-to-redis=yes");
    // rfind with position 0 can match only at the very start, so this asks whether the error
    // begins with the prefix and leaves the rest of the wording free.
    EXPECT_EQ(parseCommandLine({"--redis", "http://x"}).error.rfind("--redis: ", 0), 0u);
    const std::string longest(kelvor::signal::kMaxNodeIdLength, 'n');
    // Bad names: empty, with a space, with a non-ASCII letter, and one character over the longest
    // length. The 64 in the expected message is written out, so it has to move together with
    // kMaxNodeIdLength.
    for (const std::string& name :
         {std::string(), std::string("a b"), std::string("n\xc3\xa9"), longest + "n"}) {
        EXPECT_EQ(parseCommandLine({"--redis", "redis://127.0.0.1:6379/0", "--node-id", name})
                      .error.rfind("--node-id must be 1 to 64 ", 0),
                  0u)
            << name;
    }
    // The limit is inclusive: a name of exactly the greatest length passes.
    EXPECT_TRUE(
        parseCommandLine({"--redis", "redis://127.0.0.1:6379/0", "--node-id", longest}).error.empty());
}

// The default is host, colon, port. Characters a node ID can't hold turn into dashes, so "my
// host/1" gives "my-host-1", and an empty host is replaced by "node".
TEST(CommandLine, DefaultNodeIdIsAValidHostAndPort) {
    EXPECT_EQ(defaultNodeId("signal-1.example.net", 4001), "signal-1.example.net:4001");
    EXPECT_EQ(defaultNodeId("my host/1", 80), "my-host-1:80");
    EXPECT_EQ(defaultNodeId("", 4001), "node:4001");
    // 200 letters plus ":65535" would be 206 characters. The host is cut to 58 so that the 6
    // characters of the port suffix still fit in 64; cutting the end instead would give servers on
    // one host the same ID.
    const std::string longName = defaultNodeId(std::string(200, 'h'), 65535);
    EXPECT_EQ(longName.size(), kelvor::signal::kMaxNodeIdLength);
    EXPECT_TRUE(longName.ends_with(":65535"));
    EXPECT_TRUE(kelvor::signal::isNodeId(longName));
}

TEST(CommandLine, Values) {
    // Sets many flags in one go, mixing both value forms. Port 0 and a per-address limit of 0 are
    // accepted and must arrive as 0, not be swapped for the defaults 4001 and 64.
    const auto commandLine = parseCommandLine(
        {"--listen", "0.0.0.0", "--port=0", "--tls-cert", "c.pem", "--tls-key=k.pem", "--max-per-address",
         "0", "--max-connections", "500", "--ring-timeout", "90", "--quiet", "--data-dir", "/srv/signal",
         "--release-after=30", "--trusted-proxy", "127.0.0.1", "--trusted-proxy=fd00::/8"});
    ASSERT_TRUE(commandLine.error.empty()) << commandLine.error;
    EXPECT_EQ(commandLine.options.listenAddress, "0.0.0.0");
    EXPECT_EQ(commandLine.options.port, std::uint16_t{0});
    EXPECT_EQ(commandLine.options.tlsCertificateFile, "c.pem");
    EXPECT_EQ(commandLine.options.tlsKeyFile, "k.pem");
    EXPECT_EQ(commandLine.options.maxPerAddress, std::size_t{0});
    EXPECT_EQ(commandLine.options.maxConnections, std::size_t{500});
    EXPECT_EQ(commandLine.options.router.ringTimeout, std::chrono::seconds(90));
    // --quiet takes no value. The --data-dir after it must still be read as a flag, which the
    // directory check below confirms.
    EXPECT_FALSE(commandLine.options.logEvents);
    EXPECT_EQ(commandLine.options.dataDirectory, "/srv/signal");
    EXPECT_EQ(commandLine.options.releaseAfter, std::chrono::days(30));
    // Repeating --trusted-proxy appends in the order given, and the size is asserted first because
    // the next lines index into the list.
    ASSERT_EQ(commandLine.options.trustedProxies.size(), std::size_t{2});
    // An address without a prefix length becomes a network of one host, hence the /32.
    EXPECT_EQ(commandLine.options.trustedProxies[0].toString(), "127.0.0.1/32");
    EXPECT_EQ(commandLine.options.trustedProxies[1].toString(), "fd00::/8");
    EXPECT_TRUE(parseCommandLine({}).options.trustedProxies.empty());
}

// The flags with a range: both ends accepted, one past either end and anything not a whole number
// refused with the flag named.
struct RangeCase {
    const char* flag;
    const char* value;
    // Whether the parser should take the value; a refused row is checked for its error only.
    bool accepted;
};

class RangeBounds : public testing::TestWithParam<RangeCase> {};

TEST_P(RangeBounds, AcceptsTheRangeAndNothingElse) {
    const auto [flag, value, accepted] = GetParam();
    const auto commandLine = parseCommandLine({flag, value});
    // One comparison covers both directions: an accepted value must leave error empty, a refused
    // one must fill it.
    EXPECT_EQ(commandLine.error.empty(), accepted) << commandLine.error;
    if (!accepted) {
        EXPECT_NE(commandLine.error.find(flag), std::string::npos) << commandLine.error;
        // Refused values must not reach the conversion below: std::stoll throws on an empty string
        // and would read "7d" as 7.
        return;
    }
    const auto& options = commandLine.options;
    // Reads back the option the flag sets, in the flag's own unit: seconds for the ring time-out,
    // days for the release time. Any flag other than --ring-timeout falls to releaseAfter, so a
    // row for a third flag needs its own branch here.
    const long long set =
        std::string_view(flag) == "--ring-timeout"
            ? std::chrono::duration_cast<std::chrono::seconds>(options.router.ringTimeout).count()
            : options.releaseAfter.count();
    EXPECT_EQ(set, std::stoll(value));
}

// The rows put the limits at 1 to 600 seconds and 1 to 36500 days. Neither flag accepts 0, unlike
// the call limits below.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, RangeBounds,
    testing::Values(RangeCase{"--ring-timeout", "0", false}, RangeCase{"--ring-timeout", "1", true},
                    RangeCase{"--ring-timeout", "600", true}, RangeCase{"--ring-timeout", "601", false},
                    RangeCase{"--ring-timeout", "1.5", false}, RangeCase{"--ring-timeout", "-1", false},
                    RangeCase{"--release-after", "0", false}, RangeCase{"--release-after", "1", true},
                    RangeCase{"--release-after", "36500", true}, RangeCase{"--release-after", "36501", false},
                    RangeCase{"--release-after", "", false}, RangeCase{"--release-after", "7d", false}));

// The call limits against floods: shipped defaults, 0 for no limit, any whole number above.
struct CallLimitCase {
    const char* flag;
    // A pointer to member lets one test body read whichever router field the row names.
    std::size_t kelvor::signal::RouterOptions::*option;
    std::size_t shipped;
};

class CallLimitFlags : public testing::TestWithParam<CallLimitCase> {};

TEST_P(CallLimitFlags, DefaultAndBounds) {
    const auto [flag, option, shipped] = GetParam();
    EXPECT_EQ(parseCommandLine({}).options.router.*option, shipped);
    // 0 has to come through unchanged, since it means no limit and not "use the default".
    for (const char* value : {"0", "1", "1000000"}) {
        const auto commandLine = parseCommandLine({flag, value});
        ASSERT_TRUE(commandLine.error.empty()) << flag << " " << value << ": " << commandLine.error;
        EXPECT_EQ(commandLine.options.router.*option, std::stoul(value)) << flag;
    }
    // "1.5" must be refused, not cut down to 1, and the message has to name the flag so that the
    // user knows which value to correct.
    for (const char* value : {"-1", "1.5", "ten", ""}) {
        const auto commandLine = parseCommandLine({flag, value});
        EXPECT_NE(commandLine.error.find(flag), std::string::npos) << flag << " " << value;
    }
    EXPECT_FALSE(parseCommandLine({flag}).error.empty()) << flag;
}

// Ties each flag to its field and shipped value. The names don't always match:
// --calls-per-address-per-minute sets callRequestsPerAddressPerMinute. A new limit of this kind
// needs only a row here.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, CallLimitFlags,
    testing::Values(
        CallLimitCase{"--max-ringing-per-desk", &kelvor::signal::RouterOptions::maxRingingPerDesk, 10},
        CallLimitCase{"--incoming-calls-per-minute", &kelvor::signal::RouterOptions::incomingCallsPerMinute,
                      30},
        CallLimitCase{"--incoming-calls-per-address-per-minute",
                      &kelvor::signal::RouterOptions::incomingCallsPerAddressPerMinute, 10},
        CallLimitCase{"--calls-per-address-per-minute",
                      &kelvor::signal::RouterOptions::callRequestsPerAddressPerMinute, 60},
        CallLimitCase{"--new-ids-per-address-per-hour",
                      &kelvor::signal::RouterOptions::newIdsPerAddressPerHour, 30},
        CallLimitCase{"--new-ids-per-hour", &kelvor::signal::RouterOptions::newIdsPerHour, 1000}));

// Each --server-name adds a name; without any, the server answers to loopback and the address a desk
// reached.
TEST(CommandLine, ServerNamesAddUp) {
    using kelvor::signal::ServerName;
    EXPECT_TRUE(parseCommandLine({}).options.router.serverNames.empty());
    const auto commandLine =
        parseCommandLine({"--server-name", "Signal.Example.com", "--server-name=[2001:db8::1]:443"});
    ASSERT_TRUE(commandLine.error.empty()) << commandLine.error;
    // Names are stored in lower case and IPv6 addresses without their brackets. The port is empty
    // when none was given, which differs from any number.
    EXPECT_EQ(commandLine.options.router.serverNames,
              (std::vector<ServerName>{{"signal.example.com", std::nullopt}, {"2001:db8::1", 443}}));
    // An empty name, port 0, a space and an unclosed bracket. The message ends with the value as
    // typed, so for the empty one it stops right after "not ".
    for (const char* value : {"", "host:0", "a b", "[2001:db8::1"}) {
        EXPECT_EQ(parseCommandLine({"--server-name", value}).error,
                  std::string("--server-name must be HOST or HOST:PORT, an IPv6 address in brackets before a "
                              ":PORT, not ") +
                      value);
    }
}

struct ErrorCase {
    // Printed only on failure, to tell which row went wrong.
    const char* name;
    Arguments given;
};

const ErrorCase kErrors[] = {
    {"unknown flag", {"--prot", "4001"}},
    {"stray argument", {"4001"}},
    {"missing value", {"--port"}},
    {"port too large", {"--port", "65536"}},
    {"port not a number", {"--port", "80a"}},
    {"negative limit", {"--max-per-address", "-1"}},
    {"empty value", {"--max-connections="}},
    {"certificate without key", {"--tls-cert", "c.pem"}},
    {"key without certificate", {"--tls-key", "k.pem"}},
    {"ring time-out without value", {"--ring-timeout"}},
    {"trusted proxy not an address", {"--trusted-proxy", "balancer.example"}},
    {"trusted proxy with host bits", {"--trusted-proxy", "10.0.0.1/8"}},
};

TEST(CommandLine, Errors) {
    for (const ErrorCase& error : kErrors) {
        EXPECT_FALSE(parseCommandLine(error.given).error.empty()) << error.name;
    }
}

TEST(CommandLine, HelpDocumentsEveryFlag) {
    // Help is a result of its own, reported by showHelp under the long and the short spelling.
    EXPECT_TRUE(parseCommandLine({"--help"}).showHelp);
    EXPECT_TRUE(parseCommandLine({"-h"}).showHelp);
    const std::string help = commandLineHelp();
    for (const char* flag : {"--listen",
                             "--port",
                             "--tls-cert",
                             "--tls-key",
                             "--max-per-address",
                             "--max-connections",
                             "--ring-timeout",
                             "--max-ringing-per-desk",
                             "--incoming-calls-per-minute",
                             "--incoming-calls-per-address-per-minute",
                             "--calls-per-address-per-minute",
                             "--new-ids-per-address-per-hour",
                             "--new-ids-per-hour",
                             "--server-name",
                             "--data-dir",
                             "--release-after",
                             "--redis",
                             "--node-id",
                             "--trusted-proxy",
                             "--quiet",
                             "--help"}) {
        // A plain substring search: it proves the flag is mentioned, not that its description is
        // right.
        EXPECT_NE(help.find(flag), std::string::npos) << flag;
    }
}

}  // namespace
