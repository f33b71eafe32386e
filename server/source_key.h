#pragma once

#include <boost/asio/ip/address.hpp>
#include <string>
#include <string_view>

namespace kelvor::signal {

// What every per-address limit counts by: an IPv4 address, or the /64 of an IPv6 address, since
// one host is commonly handed a whole /64 and may use any address in it. An IPv4 address mapped
// into IPv6 (::ffff:a.b.c.d, as a dual-stack listener sees IPv4 peers) is that IPv4 address.
// For example "192.0.2.7", "2001:db8:1:2::/64".
std::string sourceKey(const boost::asio::ip::address& address);
// The same for an address in text. A key is its own key; text that is no address stays as it is.
std::string sourceKey(std::string_view address);

}  // namespace kelvor::signal
