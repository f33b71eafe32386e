#pragma once

#include <boost/asio/ip/address.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace kelvor::signal {

// An IP address, or a range of them written as a CIDR prefix ("10.0.0.0/8", "fd00::/8").
struct AddressRange {
    boost::asio::ip::address base;
    unsigned prefixLength = 0;

    // An IPv4 address mapped into IPv6 (::ffff:a.b.c.d, as a dual-stack socket reports it) is
    // that IPv4 address here.
    bool contains(const boost::asio::ip::address& address) const;
    std::string toString() const;
};

// "ADDR" or "ADDR/LEN"; nothing for anything else, for a length past the family's bits and for a
// base with bits set past its prefix, which is a typing error more often than not.
std::optional<AddressRange> parseAddressRange(std::string_view text);

}  // namespace kelvor::signal
