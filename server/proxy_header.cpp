#include "proxy_header.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <vector>

namespace kelvor::signal {

namespace {

namespace ip = boost::asio::ip;
using Tcp = ip::tcp;
using Outcome = ProxyHeaderRead::Outcome;

constexpr std::string_view kSignature{"\r\n\r\n\0\r\nQUIT\n", 12};
constexpr std::string_view kLinePrefix = "PROXY ";
constexpr std::size_t kFixedBytes = 16;
// "PROXY UNKNOWN\r\n", the shortest line; a version 2 header is at least kFixedBytes.
constexpr std::size_t kShortestHeader = 15;
constexpr std::size_t kIPv4AddressBytes = 12;
constexpr std::size_t kIPv6AddressBytes = 36;

ProxyHeaderRead incomplete(std::size_t needed) {
    return {Outcome::Incomplete, needed, {}, {}};
}

ProxyHeaderRead refused(std::string reason) {
    return {Outcome::Refused, 0, {}, std::move(reason)};
}

ProxyHeaderRead complete(ProxyHeader header) {
    return {Outcome::Complete, 0, std::move(header), {}};
}

std::uint16_t bigEndian16(std::string_view bytes) {
    return static_cast<std::uint16_t>((static_cast<unsigned char>(bytes[0]) << 8) |
                                      static_cast<unsigned char>(bytes[1]));
}

template <std::size_t Size>
std::array<unsigned char, Size> bytesAt(std::string_view bytes) {
    std::array<unsigned char, Size> out{};
    std::copy_n(bytes.begin(), Size, out.begin());
    return out;
}

ProxyHeaderRead readVersion2(std::string_view received) {
    if (received.size() < kFixedBytes) {
        return incomplete(kFixedBytes);
    }
    const auto versionAndCommand = static_cast<unsigned char>(received[12]);
    const auto familyAndProtocol = static_cast<unsigned char>(received[13]);
    const std::size_t length = bigEndian16(received.substr(14));
    if ((versionAndCommand >> 4) != 2) {
        return refused("PROXY header of an unknown version");
    }
    const unsigned command = versionAndCommand & 0x0F;
    if (command > 1) {
        return refused("PROXY header with an unknown command");
    }
    if (kFixedBytes + length > kMaxProxyHeaderBytes) {
        return refused("PROXY header of " + std::to_string(kFixedBytes + length) + " bytes, more than " +
                       std::to_string(kMaxProxyHeaderBytes));
    }
    if (received.size() < kFixedBytes + length) {
        return incomplete(kFixedBytes + length);
    }
    // A LOCAL connection is the balancer's own, and what it says of addresses means nothing.
    if (command == 0) {
        return complete({});
    }
    const std::string_view body = received.substr(kFixedBytes);
    ProxyHeader header;
    switch (familyAndProtocol) {
        case 0x11:  // TCP over IPv4
            if (length < kIPv4AddressBytes) {
                return refused("PROXY header too short for its IPv4 addresses");
            }
            header.source = Tcp::endpoint(ip::address_v4(bytesAt<4>(body)), bigEndian16(body.substr(8)));
            header.destination =
                Tcp::endpoint(ip::address_v4(bytesAt<4>(body.substr(4))), bigEndian16(body.substr(10)));
            return complete(std::move(header));
        case 0x21:  // TCP over IPv6
            if (length < kIPv6AddressBytes) {
                return refused("PROXY header too short for its IPv6 addresses");
            }
            header.source = Tcp::endpoint(ip::address_v6(bytesAt<16>(body)), bigEndian16(body.substr(32)));
            header.destination =
                Tcp::endpoint(ip::address_v6(bytesAt<16>(body.substr(16))), bigEndian16(body.substr(34)));
            return complete(std::move(header));
        default:
            return refused("PROXY header for an unsupported family or protocol");
    }
}

std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    for (;;) {
        const auto blank = line.find(' ');
        out.push_back(line.substr(0, blank));
        if (blank == std::string_view::npos) {
            return out;
        }
        line.remove_prefix(blank + 1);
    }
}

std::optional<std::uint16_t> portIn(std::string_view text) {
    std::uint16_t port = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() ||
        (text.size() > 1 && text.front() == '0')) {
        return std::nullopt;
    }
    return port;
}

std::optional<Tcp::endpoint> endpointIn(std::string_view address, std::string_view port, bool v6) {
    boost::system::error_code error;
    const ip::address parsed = ip::make_address(std::string(address), error);
    const auto number = portIn(port);
    if (error || !number || parsed.is_v6() != v6 || (v6 && parsed.to_v6().scope_id() != 0)) {
        return std::nullopt;
    }
    return Tcp::endpoint(parsed, *number);
}

ProxyHeaderRead readVersion1(std::string_view received) {
    // Visible ASCII and blanks, and a CR only as the last byte or before the LF that ends the line.
    const auto cr = received.find('\r');
    const bool ended = cr != std::string_view::npos && cr + 2 == received.size() && received.back() == '\n';
    const std::string_view line = received.substr(0, std::min(cr, received.size()));
    if (!std::all_of(line.begin(), line.end(), [](char c) { return c >= ' ' && c <= '~'; }) ||
        (cr != std::string_view::npos && cr + 1 != received.size() && !ended)) {
        return refused("PROXY line with a character it may not hold");
    }
    if (!ended) {
        // The CR may be in already; otherwise both it and its LF are still to come.
        const std::size_t needed = received.size() + (cr == std::string_view::npos ? 2 : 1);
        if (needed > kMaxProxyLineBytes) {
            return refused("PROXY line longer than " + std::to_string(kMaxProxyLineBytes) + " bytes");
        }
        return incomplete(needed);
    }
    const std::vector<std::string_view> fields = words(line.substr(kLinePrefix.size()));
    if (fields.front() == "UNKNOWN") {
        return complete({});
    }
    if (fields.size() != 5 || (fields[0] != "TCP4" && fields[0] != "TCP6")) {
        return refused("PROXY line not of the form PROXY TCP4|TCP6 SOURCE DESTINATION PORT PORT");
    }
    const bool v6 = fields[0] == "TCP6";
    ProxyHeader header;
    header.source = endpointIn(fields[1], fields[3], v6);
    header.destination = endpointIn(fields[2], fields[4], v6);
    if (!header.source || !header.destination) {
        return refused("PROXY line with an address or port that is not one");
    }
    return complete(std::move(header));
}

}  // namespace

ProxyHeaderRead readProxyHeader(std::string_view received) {
    const std::size_t compared = std::min(received.size(), kSignature.size());
    if (received.substr(0, compared) == kSignature.substr(0, compared)) {
        return received.size() < kShortestHeader ? incomplete(kShortestHeader) : readVersion2(received);
    }
    const std::size_t comparedPrefix = std::min(received.size(), kLinePrefix.size());
    if (received.substr(0, comparedPrefix) == kLinePrefix.substr(0, comparedPrefix)) {
        return received.size() < kShortestHeader ? incomplete(kShortestHeader) : readVersion1(received);
    }
    return refused("no PROXY header");
}

}  // namespace kelvor::signal
