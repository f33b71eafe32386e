#include "redis_address.h"

#include <boost/asio/ip/address.hpp>
#include <charconv>

namespace kelvor::signal {

namespace {

constexpr std::string_view kScheme = "redis://";

bool isHostNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// A DNS name of letters, digits, hyphens and dots, each label 1 to 63 long, 253 in all.
bool isHostName(std::string_view host) {
    if (host.empty() || host.size() > 253) {
        return false;
    }
    std::size_t label = 0;
    for (const char c : host) {
        if (!isHostNameCharacter(c)) {
            return false;
        }
        if (c == '.') {
            if (label == 0) {
                return false;
            }
            label = 0;
        } else if (++label > 63) {
            return false;
        }
    }
    return label > 0 && host.front() != '-';
}

// Decimal digits only: no sign, no spaces, no hex.
template <typename Number>
bool parseDecimal(std::string_view text, Number& value) {
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string_view::npos) {
        return false;
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::variant<RedisAddress, std::string> parseRedisAddress(std::string_view text) {
    if (!text.starts_with(kScheme)) {
        return std::string("must begin with redis://");
    }
    std::string_view rest = text.substr(kScheme.size());
    if (rest.find_first_of("@?#") != std::string_view::npos) {
        return std::string("takes no user, password or options: redis://HOST:PORT/DB");
    }
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos) {
        return std::string("needs a database number: redis://HOST:PORT/DB");
    }
    const std::string_view authority = rest.substr(0, slash);
    const std::string_view databaseText = rest.substr(slash + 1);

    std::string_view host;
    std::string_view portText;
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        if (close == std::string_view::npos || close + 1 >= authority.size() || authority[close + 1] != ':') {
            return std::string("an IPv6 address is written [ADDRESS]:PORT");
        }
        host = authority.substr(1, close - 1);
        portText = authority.substr(close + 2);
        boost::system::error_code error;
        const auto address = boost::asio::ip::make_address_v6(std::string(host), error);
        if (error || address.scope_id() != 0) {
            return std::string("not an IPv6 address: ") + std::string(host);
        }
    } else {
        const auto colon = authority.rfind(':');
        if (colon == std::string_view::npos) {
            return std::string("needs a port: redis://HOST:PORT/DB");
        }
        host = authority.substr(0, colon);
        portText = authority.substr(colon + 1);
        if (!isHostName(host)) {
            return std::string("not a host name or IPv4 address: ") + std::string(host);
        }
    }

    unsigned port = 0;
    if (!parseDecimal(portText, port) || port < 1 || port > 65535) {
        return std::string("the port must be from 1 to 65535");
    }
    unsigned database = 0;
    if (!parseDecimal(databaseText, database) || database > kMaxRedisDatabase) {
        return std::string("the database must be a number from 0 to ") + std::to_string(kMaxRedisDatabase);
    }
    return RedisAddress{std::string(host), static_cast<std::uint16_t>(port), database};
}

std::string redisAddressText(const RedisAddress& address) {
    const bool bracket = address.host.find(':') != std::string::npos;
    return std::string(kScheme) + (bracket ? "[" + address.host + "]" : address.host) + ":" +
           std::to_string(address.port) + "/" + std::to_string(address.database);
}

}  // namespace kelvor::signal
