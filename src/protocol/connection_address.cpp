#include "protocol/connection_address.h"

#include <algorithm>

namespace kelvor::protocol {

namespace {

constexpr int kSecurePort = 443;
constexpr int kPlainPort = 80;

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

bool isLocalHost(std::string_view host) {
    if (host == "localhost") {
        return true;
    }
    const bool privatePrefix =
        host.starts_with("127.") || host.starts_with("10.") || host.starts_with("192.168.");
    return privatePrefix && isIpv4Literal(host);
}

std::string connectionAddress(std::string_view host, int port, const DeskId& deskId,
                              std::string_view deviceName) {
    const bool plain = isLocalHost(host) && port != kSecurePort;
    std::string address = plain ? "ws://" : "wss://";
    address += host;
    if (port != kSecurePort && port != kPlainPort) {
        address += ':';
        address += std::to_string(port);
    }
    address += registrationTarget(deskId, deviceName, "windows");
    return address;
}

}  // namespace kelvor::protocol
