/*
 * Checks the PROXY header reader and the address range parser by calling them directly, with no
 * sockets. Small helpers build version 2 headers byte by byte, and a table pairs each input with
 * the outcome it must give: complete with endpoints, incomplete with a byte count, or refused with
 * a reason. A second test feeds the reader growing prefixes of a stream, asking each time for the
 * count it last returned. The last test checks which range texts parse, then tries one address
 * inside and one outside each valid range.
 */
#include <gtest/gtest.h>

#include <string>

#include "address_range.h"
#include "proxy_header.h"

using kelvor::signal::kMaxProxyHeaderBytes;
using kelvor::signal::parseAddressRange;
using kelvor::signal::ProxyHeaderRead;
using kelvor::signal::readProxyHeader;
using Outcome = ProxyHeaderRead::Outcome;

namespace {

// The length is passed because the fifth byte is NUL: built from the bare literal, the string
// would end after four bytes.
const std::string kSignature("\r\n\r\n\0\r\nQUIT\n", 12);

// High byte first, so 50000 (0xC350) becomes C3 50. Only the low 16 bits of the value survive.
std::string bigEndian16(std::size_t value) {
    return {static_cast<char>(value >> 8), static_cast<char>(value & 0xFF)};
}

// A version 2 header: command byte, family byte and the body after the length.
std::string version2(char command, char family, const std::string& body) {
    // The length field is taken from the body given, so a shortened body still arrives whole and
    // is refused for its size, not reported as incomplete. The part before the body is 12 + 1 + 1
    // + 2 = 16 bytes.
    return kSignature + command + family + bigEndian16(body.size()) + body;
}

// 192.0.2.7:50000 -> 198.51.100.1:443, then what follows.
std::string ipv4Body(const std::string& tlvs = {}) {
    // Two 4-byte addresses and two ports make 12 bytes before any TLVs. The explicit 8 keeps the
    // zero byte inside 192.0.2.7.
    return std::string("\xC0\x00\x02\x07\xC6\x33\x64\x01", 8) + bigEndian16(50000) + bigEndian16(443) + tlvs;
}

// 2001:db8::7 port 50000 -> 2001:db8::1 port 443.
std::string ipv6Body() {
    std::string source(16, '\0'), destination(16, '\0');
    source[0] = destination[0] = '\x20';
    source[1] = destination[1] = '\x01';
    source[2] = destination[2] = '\x0D';
    source[3] = destination[3] = '\xB8';
    source[15] = '\x07';
    destination[15] = '\x01';
    // 16 + 16 + 2 + 2 = 36 bytes, so the table's cut to 35 is one byte short.
    return source + destination + bigEndian16(50000) + bigEndian16(443);
}

// The expected outcome decides which of the later fields are compared; a Refused row uses none of
// them.
struct HeaderCase {
    const char* name;
    std::string bytes;
    Outcome outcome;
    // Complete: the source and destination as "address port", empty for none.
    std::string source, destination;
    // Incomplete: the bytes needed in all.
    std::size_t needed = 0;
};

// A missing endpoint gives the empty string, which is what the LOCAL and UNKNOWN rows expect. IPv6
// addresses come without brackets.
std::string endpointText(const std::optional<boost::asio::ip::tcp::endpoint>& endpoint) {
    return endpoint ? endpoint->address().to_string() + " " + std::to_string(endpoint->port()) : "";
}

}  // namespace

TEST(ProxyHeader, ReadsEachFormAndRefusesTheRest) {
    // Two TLVs, each a type byte, a 2-byte length and its value: one holding "h2", one empty. They
    // bring the body to 12 + 8 = 20 bytes.
    const std::string tlvs = std::string("\x01\x00\x02h2", 5) + std::string("\x04\x00\x00", 3);
    // The incomplete counts are totals from the first byte, not what is still missing. 15 is the
    // length of "PROXY UNKNOWN\r\n" and still less than a 16-byte version 2 header. The 20-byte
    // version 1 line without its CRLF needs 22, and with the CR present just one more byte. A
    // declared body of kMaxProxyHeaderBytes - 15 makes the whole one byte too long, so it is
    // refused before the body comes.
    const HeaderCase cases[] = {
        {"v2 IPv4", version2('\x21', '\x11', ipv4Body()), Outcome::Complete, "192.0.2.7 50000",
         "198.51.100.1 443"},
        {"v2 IPv4 with TLVs skipped", version2('\x21', '\x11', ipv4Body(tlvs)), Outcome::Complete,
         "192.0.2.7 50000", "198.51.100.1 443"},
        {"v2 IPv6", version2('\x21', '\x21', ipv6Body()), Outcome::Complete, "2001:db8::7 50000",
         "2001:db8::1 443"},
        {"v2 LOCAL names nobody", version2('\x20', '\x00', ""), Outcome::Complete, "", ""},
        {"v2 LOCAL with addresses ignores them", version2('\x20', '\x11', ipv4Body()), Outcome::Complete, "",
         ""},
        {"nothing yet", "", Outcome::Incomplete, "", "", 15},
        {"part of the signature", kSignature.substr(0, 5), Outcome::Incomplete, "", "", 15},
        {"v2 without its length", version2('\x21', '\x11', ipv4Body()).substr(0, 15), Outcome::Incomplete, "",
         "", 16},
        {"v2 truncated body", version2('\x21', '\x11', ipv4Body()).substr(0, 20), Outcome::Incomplete, "", "",
         28},
        {"v2 largest allowed, still to come",
         (kSignature + "\x21\x11" + bigEndian16(kMaxProxyHeaderBytes - 16)), Outcome::Incomplete, "", "",
         kMaxProxyHeaderBytes},
        {"v2 oversized", (kSignature + "\x21\x11" + bigEndian16(kMaxProxyHeaderBytes - 15)), Outcome::Refused,
         "", ""},
        {"v2 body too short for IPv4", version2('\x21', '\x11', ipv4Body().substr(0, 11)), Outcome::Refused,
         "", ""},
        {"v2 body too short for IPv6", version2('\x21', '\x21', ipv6Body().substr(0, 35)), Outcome::Refused,
         "", ""},
        {"v2 UDP", version2('\x21', '\x12', ipv4Body()), Outcome::Refused, "", ""},
        {"v2 UNIX", version2('\x21', '\x31', std::string(216, 'a')), Outcome::Refused, "", ""},
        {"v2 PROXY with no family", version2('\x21', '\x00', ""), Outcome::Refused, "", ""},
        {"v2 unknown command", version2('\x22', '\x11', ipv4Body()), Outcome::Refused, "", ""},
        {"v2 unknown version", version2('\x11', '\x11', ipv4Body()), Outcome::Refused, "", ""},
        {"wrong signature", std::string("\r\n\r\n\0\r\nQUIX\n", 12) + std::string(10, 'a'), Outcome::Refused,
         "", ""},
        {"plain HTTP", "GET /desktop HTTP/1.1\r\n", Outcome::Refused, "", ""},
        {"TLS hello", std::string("\x16\x03\x01\x02\x00\x01", 6), Outcome::Refused, "", ""},
        {"v1 TCP4", "PROXY TCP4 192.0.2.7 198.51.100.1 50000 443\r\n", Outcome::Complete, "192.0.2.7 50000",
         "198.51.100.1 443"},
        {"v1 TCP6", "PROXY TCP6 2001:db8::7 2001:db8::1 50000 443\r\n", Outcome::Complete,
         "2001:db8::7 50000", "2001:db8::1 443"},
        {"v1 UNKNOWN", "PROXY UNKNOWN\r\n", Outcome::Complete, "", ""},
        {"v1 UNKNOWN with addresses", "PROXY UNKNOWN ::1 ::1 1 2\r\n", Outcome::Complete, "", ""},
        {"v1 short, read to the shortest line", "PROXY", Outcome::Incomplete, "", "", 15},
        {"v1 without its CRLF", "PROXY TCP4 192.0.2.7", Outcome::Incomplete, "", "", 22},
        {"v1 with its CR only", "PROXY TCP4 192.0.2.7\r", Outcome::Incomplete, "", "", 22},
        {"v1 longest allowed, still to come", "PROXY " + std::string(99, 'a') + "\r", Outcome::Incomplete, "",
         "", 107},
        {"v1 too long", "PROXY " + std::string(100, 'a'), Outcome::Refused, "", ""},
        {"v1 family mismatch", "PROXY TCP4 2001:db8::7 198.51.100.1 50000 443\r\n", Outcome::Refused, "", ""},
        {"v1 port out of range", "PROXY TCP4 192.0.2.7 198.51.100.1 65536 443\r\n", Outcome::Refused, "", ""},
        {"v1 port with a leading zero", "PROXY TCP4 192.0.2.7 198.51.100.1 050000 443\r\n", Outcome::Refused,
         "", ""},
        {"v1 missing field", "PROXY TCP4 192.0.2.7 198.51.100.1 50000\r\n", Outcome::Refused, "", ""},
        {"v1 double blank", "PROXY TCP4  192.0.2.7 198.51.100.1 50000 443\r\n", Outcome::Refused, "", ""},
        {"v1 UDP", "PROXY UDP4 192.0.2.7 198.51.100.1 50000 443\r\n", Outcome::Refused, "", ""},
        {"v1 control character", "PROXY TCP4 192.0.2.7\t198.51.100.1 50000 443\r\n", Outcome::Refused, "",
         ""},
        {"v1 CR inside", "PROXY TCP4 192.0.2.7\r 198.51.100.1", Outcome::Refused, "", ""},
    };
    for (const HeaderCase& header : cases) {
        const ProxyHeaderRead read = readProxyHeader(header.bytes);
        // An assertion, so a wrong outcome ends the test before the switch compares fields that
        // belong to another outcome.
        ASSERT_EQ(read.outcome, header.outcome) << header.name << ": " << read.reason;
        switch (header.outcome) {
            case Outcome::Complete:
                EXPECT_EQ(endpointText(read.header.source), header.source) << header.name;
                EXPECT_EQ(endpointText(read.header.destination), header.destination) << header.name;
                break;
            case Outcome::Incomplete:
                EXPECT_EQ(read.needed, header.needed) << header.name;
                break;
            case Outcome::Refused:
                EXPECT_NE(read.reason.find("PROXY"), std::string::npos) << header.name << ": " << read.reason;
                break;
        }
    }
}

// A reader that asks for exactly what is needed never takes a byte of what follows the header.
TEST(ProxyHeader, ReadingAsAskedStopsAtTheHeadersEnd) {
    // The literal is split because "a" is a hex digit: written together, "\x05abcde" would be read
    // as one escape.
    const std::string tlv = std::string("\x04\x00\x05", 3) + "abcde";
    // Every element must be a std::string for the braced list to have one element type, hence the
    // explicit constructions.
    for (const std::string& header :
         {version2('\x21', '\x11', ipv4Body(tlv)), version2('\x20', '\x00', ""),
          std::string("PROXY TCP4 192.0.2.7 198.51.100.1 50000 443\r\n"), std::string("PROXY UNKNOWN\r\n")}) {
        const std::string stream = header + "GET /desktop HTTP/1.1\r\n\r\n";
        std::size_t have = 0;
        ProxyHeaderRead read = readProxyHeader({});
        while (read.outcome == Outcome::Incomplete) {
            // Each request must grow, or the loop would never end.
            ASSERT_GT(read.needed, have);
            have = read.needed;
            // The reader gets the whole prefix again each time, not just the new bytes. For the
            // first header the requests run 15, 16, then 16 + 12 + 8 = 36.
            read = readProxyHeader(std::string_view(stream).substr(0, have));
        }
        EXPECT_EQ(read.outcome, Outcome::Complete) << read.reason;
        EXPECT_EQ(have, header.size());
    }
}

TEST(AddressRange, ParsesAddressesAndPrefixes) {
    struct Case {
        const char* text;
        bool valid;
        const char* inside;
        const char* outside;
    };
    const Case cases[] = {
        {"127.0.0.1", true, "127.0.0.1", "127.0.0.2"},
        {"10.0.0.0/8", true, "10.255.0.1", "11.0.0.1"},
        {"10.0.0.0/8", true, "::ffff:10.1.2.3", "::ffff:11.1.2.3"},
        {"0.0.0.0/0", true, "203.0.113.9", "::1"},
        {"::1", true, "::1", "127.0.0.1"},
        {"fd00::/8", true, "fd12::1", "fe80::1"},
        {"2001:db8::/127", true, "2001:db8::1", "2001:db8::2"},
        {"::ffff:192.0.2.0/120", true, "192.0.2.200", "192.0.3.1"},
        {"10.0.0.1/8", false, "", ""},
        {"10.0.0.0/33", false, "", ""},
        {"fd00::/129", false, "", ""},
        {"10.0.0.0/", false, "", ""},
        {"10.0.0.0/x", false, "", ""},
        {"::ffff:192.0.2.0/64", false, "", ""},
        {"localhost", false, "", ""},
        {"", false, "", ""},
    };
    for (const Case& range : cases) {
        const auto parsed = parseAddressRange(range.text);
        ASSERT_EQ(parsed.has_value(), range.valid) << range.text;
        // Invalid rows carry empty addresses, on which make_address would throw.
        if (parsed) {
            EXPECT_TRUE(parsed->contains(boost::asio::ip::make_address(range.inside))) << range.text;
            EXPECT_FALSE(parsed->contains(boost::asio::ip::make_address(range.outside))) << range.text;
        }
    }
}
