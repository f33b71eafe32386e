#include "source_key.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/address.hpp>
#include <string>

using kelvor::signal::sourceKey;

namespace {

TEST(SourceKey, IPv6CountsBySixtyFourAndMappedIPv4AsIPv4) {
    const struct {
        const char* address;
        const char* key;
    } rows[] = {
        {"192.0.2.7", "192.0.2.7"},
        {"127.0.0.1", "127.0.0.1"},
        {"::ffff:192.0.2.7", "192.0.2.7"},
        {"::FFFF:c000:0207", "192.0.2.7"},
        // Any address of one /64 is the same source; the next /64 is another.
        {"2001:db8:1:2::1", "2001:db8:1:2::/64"},
        {"2001:db8:1:2:ffff:ffff:ffff:ffff", "2001:db8:1:2::/64"},
        {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
        {"2001:db8:1:2:8000::", "2001:db8:1:2::/64"},
        {"::1", "::/64"},
        {"fe80::1%1", "fe80::/64"},
        // Not an address mapping IPv4, though it looks alike.
        {"::fffe:192.0.2.7", "::/64"},
        {"64:ff9b::192.0.2.7", "64:ff9b::/64"},
        // A key is its own key; anything else is left as it is.
        {"2001:db8:1:2::/64", "2001:db8:1:2::/64"},
        {"192.0.2.7/64", "192.0.2.7/64"},
        {"not an address", "not an address"},
        {"", ""},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(sourceKey(std::string_view(row.address)), row.key) << row.address;
        boost::system::error_code error;
        const auto parsed = boost::asio::ip::make_address(row.address, error);
        if (!error) {
            EXPECT_EQ(sourceKey(parsed), row.key) << row.address;
        }
    }
}

}  // namespace
