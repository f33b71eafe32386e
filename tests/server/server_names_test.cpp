/*
 * Checks with two tables how server names are read and which of them a server answers to. The
 * first test covers parseServerName, which turns text into a host and an optional port or refuses
 * it. The second uses that function to build its list of given names, then asks answersTo about a
 * dialled host and port.
 */
#include "server_names.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using kelvor::signal::answersTo;
using kelvor::signal::LocalEndpoint;
using kelvor::signal::parseServerName;
using kelvor::signal::ServerName;

namespace {

// Expected hosts are in one normal form: lower case, no brackets, no trailing dot, and an
// IPv4-mapped address as plain IPv4. So "Signal.Example.COM.:443" becomes signal.example.com with
// port 443. An empty optional means the text is refused.
TEST(ServerNames, NamesAreAHostAndMaybeAPort) {
    // Must outlive rows, which keeps only a pointer to its characters.
    const std::string tooLong(256, 'h');
    const struct {
        const char* text;
        std::optional<ServerName> name;
    } rows[] = {
        {"signal.example.com", ServerName{"signal.example.com", std::nullopt}},
        {"Signal.Example.COM.:443", ServerName{"signal.example.com", 443}},
        {"192.0.2.7:4001", ServerName{"192.0.2.7", 4001}},
        {"2001:DB8::1", ServerName{"2001:db8::1", std::nullopt}},
        {"[2001:db8::1]", ServerName{"2001:db8::1", std::nullopt}},
        {"[2001:db8::1]:443", ServerName{"2001:db8::1", 443}},
        {"::ffff:192.0.2.7", ServerName{"192.0.2.7", std::nullopt}},
        {"host:65535", ServerName{"host", 65535}},
        {"", std::nullopt},
        {":443", std::nullopt},
        {"host:", std::nullopt},
        {"host:0", std::nullopt},
        {"host:65536", std::nullopt},
        {"host:44x", std::nullopt},
        {"[2001:db8::1]443", std::nullopt},
        {"[2001:db8::1", std::nullopt},
        {"[]", std::nullopt},
        {"a host", std::nullopt},
        {tooLong.c_str(), std::nullopt},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(parseServerName(row.text), row.name) << row.text;
    }
}

// Whether a proof signed for the dialled host and port holds at a server that listens on port 4001
// and was reached at the local address: with no names given, and with names given.
TEST(ServerNames, AProofHoldsOnlyForANameOfThisServer) {
    const std::vector<ServerName> none;
    // Dereferenced unchecked, so each text must parse. The entry without a port holds at the
    // listening port 4001 and the next one at 443, which is why the same host at 8443 does not
    // hold.
    const std::vector<ServerName> given{*parseServerName("signal.example.com"),
                                        *parseServerName("signal.example.com:443"),
                                        *parseServerName("[2001:db8::5]:8443")};
    const struct {
        const char* name;
        // A reference to none or given above, both of which outlive the table.
        const std::vector<ServerName>& names;
        const char* local;
        const char* host;
        std::uint16_t port;
        bool holds;
    } rows[] = {
        // The shipped default: loopback names and the address reached, at the listening port.
        {"localhost", none, "127.0.0.1", "localhost", 4001, true},
        {"localhost in capitals", none, "127.0.0.1", "LOCALHOST", 4001, true},
        {"loopback address", none, "127.0.0.1", "127.0.0.1", 4001, true},
        {"another loopback address", none, "127.0.0.1", "127.0.0.2", 4001, true},
        {"IPv6 loopback", none, "::1", "[::1]", 4001, true},
        {"localhost over IPv6 loopback", none, "::1", "localhost", 4001, true},
        {"loopback through a dual-stack listener", none, "::ffff:127.0.0.1", "localhost", 4001, true},
        // The attack: a server on the desk's own machine passes its proof on to a public server.
        {"localhost, reached from outside", none, "192.168.1.5", "localhost", 4001, false},
        {"loopback address, reached from outside", none, "203.0.113.9", "127.0.0.1", 4001, false},
        {"IPv6 loopback, reached from outside", none, "2001:db8::5", "[::1]", 4001, false},
        {"the address reached", none, "192.168.1.5", "192.168.1.5", 4001, true},
        {"reached through a dual-stack listener", none, "::ffff:192.168.1.5", "192.168.1.5", 4001, true},
        {"the IPv6 address reached", none, "2001:db8::5", "2001:DB8:0::5", 4001, true},
        {"one port below", none, "127.0.0.1", "127.0.0.1", 4000, false},
        {"one port above", none, "127.0.0.1", "127.0.0.1", 4002, false},
        {"another address of this machine", none, "192.168.1.5", "192.168.1.6", 4001, false},
        {"a name", none, "192.168.1.5", "signal.example.com", 4001, false},
        {"a name ending in localhost", none, "127.0.0.1", "evil.localhost.example", 4001, false},
        // Names given replace the default.
        {"a name given, at the listening port", given, "10.0.0.5", "signal.example.com", 4001, true},
        {"a name given, at its port", given, "10.0.0.5", "Signal.Example.com.", 443, true},
        {"a name given, at another port", given, "10.0.0.5", "signal.example.com", 8443, false},
        {"an address given", given, "10.0.0.5", "2001:db8:0:0::5", 8443, true},
        {"loopback, not given", given, "127.0.0.1", "127.0.0.1", 4001, false},
        {"the address reached, not given", given, "10.0.0.5", "10.0.0.5", 4001, false},
        {"another name", given, "10.0.0.5", "relay.example.com", 443, false},
    };
    for (const auto& row : rows) {
        // The listening port is 4001 in every row, while row.port is the one dialled. The host
        // goes in as dialled, with its capitals, brackets or trailing dot, and not through
        // parseServerName first.
        EXPECT_EQ(answersTo(row.names, LocalEndpoint{row.local, 4001}, {row.host, row.port}), row.holds)
            << row.name;
    }
}

}  // namespace
