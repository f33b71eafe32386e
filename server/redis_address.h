#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace kelvor::signal {

// Where a node finds Redis: redis://HOST:PORT/DB, nothing more (no password, no TLS, no options).
struct RedisAddress {
    // An IPv4 address, an IPv6 address without brackets, or a host name.
    std::string host;
    std::uint16_t port = 6379;
    unsigned database = 0;

    bool operator==(const RedisAddress&) const = default;
};

// Redis's default number of databases is 16; a server may have more, so allow a generous range.
inline constexpr unsigned kMaxRedisDatabase = 9999;

// The address, or why the text is not one.
std::variant<RedisAddress, std::string> parseRedisAddress(std::string_view text);

// The URL form again, for logs.
std::string redisAddressText(const RedisAddress& address);

}  // namespace kelvor::signal
