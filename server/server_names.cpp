#include "server_names.h"

#include <boost/asio/ip/address.hpp>
#include <charconv>

namespace kelvor::signal {

namespace {

namespace ip = boost::asio::ip;

std::optional<ip::address> addressIn(std::string_view host) {
    boost::system::error_code error;
    const ip::address address = ip::make_address(host, error);
    if (error) {
        return std::nullopt;
    }
    if (address.is_v6() && address.to_v6().is_v4_mapped()) {
        return ip::make_address_v4(ip::v4_mapped, address.to_v6());
    }
    if (address.is_v6()) {
        // The zone of a link-local address says which interface, not which server.
        ip::address_v6 unscoped = address.to_v6();
        unscoped.scope_id(0);
        return unscoped;
    }
    return address;
}

// One spelling per host: lower case, without brackets or a final dot, an address in its usual form.
std::string canonicalHost(std::string_view host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    if (host.size() > 1 && host.back() == '.') {
        host.remove_suffix(1);
    }
    // Tried before lower-casing, so that different spellings of one IPv6 address come out as the
    // same text.
    if (const auto address = addressIn(host)) {
        return address->to_string();
    }
    std::string lower(host);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

bool isLoopbackName(const std::string& canonical) {
    if (canonical == "localhost") {
        return true;
    }
    const auto address = addressIn(canonical);
    return address && address->is_loopback();
}

}  // namespace

std::optional<ServerName> parseServerName(std::string_view text) {
    ServerName name;
    std::string_view host = text;
    std::optional<std::string_view> port;
    if (text.starts_with('[')) {
        const auto close = text.find(']');
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        // The brackets stay on the host here; canonicalHost takes them off after the validity
        // check.
        host = text.substr(0, close + 1);
        const std::string_view rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (!rest.starts_with(':')) {
                return std::nullopt;
            }
            port = rest.substr(1);
        }
    } else if (const auto colon = text.rfind(':');
               colon != std::string_view::npos && text.find(':') == colon) {
        // One colon ends the host; more are an IPv6 address without a port.
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    if (port) {
        std::uint16_t value = 0;
        const auto [end, error] = std::from_chars(port->data(), port->data() + port->size(), value);
        // The whole text must be a number from 1 to 65535: an empty port, "80x", "0" and "70000"
        // are each refused.
        if (error != std::errc{} || end != port->data() + port->size() || value == 0) {
            return std::nullopt;
        }
        name.port = value;
    }
    // Any name a desk can put in a proof, with the port a desk could dial.
    if (!protocol::isValidDialledServer({std::string(host), 1})) {
        return std::nullopt;
    }
    name.host = canonicalHost(host);
    if (name.host.empty()) {
        return std::nullopt;
    }
    return name;
}

bool answersTo(const std::vector<ServerName>& names, const LocalEndpoint& local,
               const protocol::DialledServer& dialled) {
    const std::string host = canonicalHost(dialled.host);
    if (names.empty()) {
        // A loopback name holds only where the desk came over loopback: else a server on the
        // desk's own machine could pass its proof on to a public server at the same port.
        const bool overLoopback = isLoopbackName(canonicalHost(local.address));
        return dialled.port == local.port &&
               ((overLoopback && isLoopbackName(host)) || host == canonicalHost(local.address));
    }
    for (const ServerName& name : names) {
        if (name.host == host && name.port.value_or(local.port) == dialled.port) {
            return true;
        }
    }
    return false;
}

}  // namespace kelvor::signal
