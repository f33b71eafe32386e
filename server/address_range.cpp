/*
 * Parses an address with an optional prefix length, and tests whether another address lies in the
 * range. Both paths turn an IPv4 address mapped into IPv6 into plain IPv4 first, so that families
 * and bytes are compared in one form.
 */
#include "address_range.h"

#include <charconv>
#include <vector>

namespace kelvor::signal {

namespace {

namespace ip = boost::asio::ip;

ip::address unmapped(const ip::address& address) {
    if (address.is_v6() && address.to_v6().is_v4_mapped()) {
        return ip::make_address_v4(ip::v4_mapped, address.to_v6());
    }
    return address;
}

// Network order, 4 bytes for IPv4 and 16 for IPv6, so the leading bits of the prefix come first.
std::vector<unsigned char> bytesOf(const ip::address& address) {
    if (address.is_v4()) {
        const auto bytes = address.to_v4().to_bytes();
        return {bytes.begin(), bytes.end()};
    }
    const auto bytes = address.to_v6().to_bytes();
    return {bytes.begin(), bytes.end()};
}

// Whether the first `bits` bits of both are the same.
bool samePrefix(const std::vector<unsigned char>& left, const std::vector<unsigned char>& right,
                unsigned bits) {
    // For 20 bits, two bytes are compared whole and the third under the mask 0xF0. Zero bits
    // compare nothing and match.
    for (std::size_t index = 0; bits > 0; ++index, bits = bits > 8 ? bits - 8 : 0) {
        const auto mask = static_cast<unsigned char>(bits >= 8 ? 0xFF : 0xFF << (8 - bits));
        if ((left[index] & mask) != (right[index] & mask)) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool AddressRange::contains(const ip::address& address) const {
    const ip::address candidate = unmapped(address);
    if (candidate.is_v4() != base.is_v4()) {
        return false;
    }
    return samePrefix(bytesOf(candidate), bytesOf(base), prefixLength);
}

std::string AddressRange::toString() const {
    return base.to_string() + "/" + std::to_string(prefixLength);
}

std::optional<AddressRange> parseAddressRange(std::string_view text) {
    const auto slash = text.find('/');
    boost::system::error_code error;
    const ip::address base = ip::make_address(std::string(text.substr(0, slash)), error);
    if (error) {
        return std::nullopt;
    }
    AddressRange range{unmapped(base), base.is_v4() ? 32U : 128U};
    const unsigned maxLength = base.is_v4() ? 32 : 128;
    if (slash != std::string_view::npos) {
        const std::string_view length = text.substr(slash + 1);
        unsigned value = 0;
        const auto [end, failure] = std::from_chars(length.data(), length.data() + length.size(), value);
        // The number must fill the rest of the text: "24x" stops short of the end, and "-1" or a
        // value too large for unsigned fails to parse.
        if (length.empty() || failure != std::errc{} || end != length.data() + length.size() ||
            value > maxLength) {
            return std::nullopt;
        }
        // A mapped address's prefix counts the 96 bits of its IPv6 form.
        if (base.is_v6() && range.base.is_v4()) {
            if (value < 96) {
                return std::nullopt;
            }
            value -= 96;
        }
        range.prefixLength = value;
    }
    const std::vector<unsigned char> bytes = bytesOf(range.base);
    std::vector<unsigned char> masked = bytes;
    for (std::size_t bit = range.prefixLength; bit < masked.size() * 8; ++bit) {
        masked[bit / 8] = static_cast<unsigned char>(masked[bit / 8] & ~(0x80 >> (bit % 8)));
    }
    if (masked != bytes) {
        return std::nullopt;
    }
    return range;
}

}  // namespace kelvor::signal
