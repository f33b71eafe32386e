#include "protocol/connection_address.h"

#include <algorithm>
#include <array>

namespace kelvor::protocol {

namespace {

constexpr int kSecurePort = 443;
constexpr int kPlainPort = 80;

bool isUnreserved(unsigned char c) {
    constexpr std::string_view kMarks = "-_.!~*'()";
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           kMarks.find(static_cast<char>(c)) != std::string_view::npos;
}

// Four dot-separated decimal parts of one to three digits, each at most 255.
bool isIpv4Literal(std::string_view host) {
    int parts = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = host.find('.', start);
        const std::string_view part = host.substr(start, dot == std::string_view::npos ? dot : dot - start);
        if (part.empty() || part.size() > 3 ||
            !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return false;
        }
        int value = 0;
        for (char c : part) {
            value = value * 10 + (c - '0');
        }
        if (value > 255) {
            return false;
        }
        ++parts;
        if (dot == std::string_view::npos) {
            return parts == 4;
        }
        start = dot + 1;
    }
}

}  // namespace

std::string compactDeskId(std::string_view deskId) {
    std::string compact(deskId);
    std::erase(compact, ' ');
    return compact;
}

std::string percentEncode(std::string_view text) {
    constexpr std::array<char, 16> kHexDigits = {'0', '1', '2', '3', '4', '5', '6', '7',
                                                 '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};
    std::string encoded;
    encoded.reserve(text.size());
    for (char raw : text) {
        const auto byte = static_cast<unsigned char>(raw);
        if (isUnreserved(byte)) {
            encoded += raw;
        } else {
            encoded += '%';
            encoded += kHexDigits[byte >> 4];
            encoded += kHexDigits[byte & 0x0F];
        }
    }
    return encoded;
}

bool isLocalHost(std::string_view host) {
    if (host == "localhost") {
        return true;
    }
    const bool privatePrefix =
        host.starts_with("127.") || host.starts_with("10.") || host.starts_with("192.");
    return privatePrefix && isIpv4Literal(host);
}

std::string connectionAddress(std::string_view host, int port, std::string_view deskId,
                              std::string_view deviceName) {
    const bool plain = isLocalHost(host) && port != kSecurePort;
    std::string address = plain ? "ws://" : "wss://";
    address += host;
    if (port != kSecurePort && port != kPlainPort) {
        address += ':';
        address += std::to_string(port);
    }
    address += "/desktop?deskId=";
    address += percentEncode(compactDeskId(deskId));
    address += "&name=";
    address += percentEncode(deviceName);
    address += "&os=windows";
    return address;
}

}  // namespace kelvor::protocol
