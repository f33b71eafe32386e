#pragma once

#include <boost/asio/ip/address.hpp>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kelvor::signal {

// The connection limits: in total, and from one source (sourceKey: an IPv4 address or an IPv6 /64).
class Admission {
public:
    using Address = boost::asio::ip::address;

    // maxPerAddress 0 means no limit per source.
    Admission(std::size_t maxConnections, std::size_t maxPerAddress);

    // Counts a new connection from this address in, or says why it is refused (for the log).
    std::optional<std::string_view> admit(const Address& address);
    // A connection that admit() counted in has ended.
    void release(const Address& address);
    std::size_t count() const { return m_count; }

private:
    std::size_t m_maxConnections;
    std::size_t m_maxPerAddress;
    std::size_t m_count = 0;
    std::unordered_map<std::string, std::size_t> m_perAddress;
};

}  // namespace kelvor::signal
