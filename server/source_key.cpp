#include "source_key.h"

#include <algorithm>

namespace kelvor::signal {

namespace {

constexpr std::string_view kPrefixSuffix = "/64";
constexpr std::size_t kPrefixBytes = 8;

}  // namespace

std::string sourceKey(const boost::asio::ip::address& address) {
    namespace ip = boost::asio::ip;
    if (address.is_v4()) {
        return address.to_string();
    }
    const ip::address_v6 v6 = address.to_v6();
    if (v6.is_v4_mapped()) {
        return ip::make_address_v4(ip::v4_mapped, v6).to_string();
    }
    ip::address_v6::bytes_type bytes = v6.to_bytes();
    std::fill(bytes.begin() + kPrefixBytes, bytes.end(), 0);
    // A fresh address: the scope of a link-local one is no part of the key.
    return ip::address_v6(bytes).to_string() + std::string(kPrefixSuffix);
}

std::string sourceKey(std::string_view address) {
    std::string_view text = address;
    if (text.ends_with(kPrefixSuffix)) {
        text.remove_suffix(kPrefixSuffix.size());
    }
    boost::system::error_code error;
    const boost::asio::ip::address parsed = boost::asio::ip::make_address(text, error);
    // A key with its suffix is only ever made from IPv6.
    if (error || (text.size() != address.size() && !parsed.is_v6())) {
        return std::string(address);
    }
    return sourceKey(parsed);
}

}  // namespace kelvor::signal
