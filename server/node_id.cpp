#include "node_id.h"

#include <algorithm>

namespace kelvor::signal {

namespace {

bool isNodeIdCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == ':' || c == '-';
}

}  // namespace

bool isNodeId(std::string_view text) {
    return !text.empty() && text.size() <= kMaxNodeIdLength &&
           std::all_of(text.begin(), text.end(), isNodeIdCharacter);
}

std::string defaultNodeId(std::string_view hostName, std::uint16_t port) {
    const std::string suffix = ":" + std::to_string(port);
    std::string host(hostName.substr(0, kMaxNodeIdLength - suffix.size()));
    std::replace_if(
        host.begin(), host.end(), [](char c) { return !isNodeIdCharacter(c); }, '-');
    return (host.empty() ? std::string("node") : host) + suffix;
}

}  // namespace kelvor::signal
