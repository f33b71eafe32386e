/*
 * Checks the counting of connections against a total limit, the first constructor argument, and a
 * limit per address, the second. admit either takes a place and returns nothing, or returns the
 * reason for refusing; release gives a place back and has to be called with an address that counts
 * as the same one.
 */
#include "admission.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

using kelvor::signal::Admission;

namespace {

const Admission::Address kFirst = boost::asio::ip::make_address("127.0.0.1");
const Admission::Address kSecond = boost::asio::ip::make_address("127.0.0.2");

TEST(Admission, TotalLimitRefusesOneMoreUntilOneLeaves) {
    Admission admission(2, 0);
    EXPECT_EQ(admission.admit(kFirst), std::nullopt);
    EXPECT_EQ(admission.admit(kFirst), std::nullopt);
    EXPECT_EQ(admission.admit(kSecond), std::optional<std::string_view>("server full"));
    // The refused attempt took no place, so the count is still 2 and a single release is enough to
    // let the next one in.
    EXPECT_EQ(admission.count(), 2u);
    admission.release(kFirst);
    EXPECT_EQ(admission.admit(kSecond), std::nullopt);
}

TEST(Admission, PerAddressLimitLeavesOtherAddressesAlone) {
    Admission admission(100, 2);
    EXPECT_EQ(admission.admit(kFirst), std::nullopt);
    EXPECT_EQ(admission.admit(kFirst), std::nullopt);
    EXPECT_EQ(admission.admit(kFirst), std::optional<std::string_view>("too many from this address"));
    EXPECT_EQ(admission.admit(kSecond), std::nullopt);
    admission.release(kFirst);
    EXPECT_EQ(admission.admit(kFirst), std::nullopt);
    // Two from the first address and one from the second make 3; the release and the admission
    // after it cancel out.
    EXPECT_EQ(admission.count(), 3u);
}

// One host holds a whole IPv6 /64, and a dual-stack listener sees IPv4 peers as mapped addresses:
// neither gets more connections than one address.
TEST(Admission, PerAddressLimitCountsAnIPv6SixtyFourAndMappedIPv4AsOne) {
    const auto address = [](const char* text) {
        return boost::asio::ip::make_address(text);
    };
    Admission admission(100, 2);
    EXPECT_EQ(admission.admit(address("2001:db8:1:2::1")), std::nullopt);
    EXPECT_EQ(admission.admit(address("2001:db8:1:2::2")), std::nullopt);
    // The first four groups, 2001:db8:1:2, decide. The ffff stands in the fifth, so this is a
    // third connection from the same /64.
    EXPECT_EQ(admission.admit(address("2001:db8:1:2:ffff::3")),
              std::optional<std::string_view>("too many from this address"));
    EXPECT_EQ(admission.admit(address("2001:db8:1:3::1")), std::nullopt);
    // Releasing ::1 makes room for ::4, as both draw on one shared count.
    admission.release(address("2001:db8:1:2::1"));
    EXPECT_EQ(admission.admit(address("2001:db8:1:2::4")), std::nullopt);

    EXPECT_EQ(admission.admit(address("192.0.2.7")), std::nullopt);
    EXPECT_EQ(admission.admit(address("::ffff:192.0.2.7")), std::nullopt);
    EXPECT_EQ(admission.admit(address("192.0.2.7")),
              std::optional<std::string_view>("too many from this address"));
    admission.release(address("::ffff:192.0.2.7"));
    EXPECT_EQ(admission.admit(address("192.0.2.7")), std::nullopt);
    // Two in the first /64, one in the second and two for the IPv4 address: 5.
    EXPECT_EQ(admission.count(), 5u);
}

TEST(Admission, ZeroPerAddressMeansNoLimit) {
    Admission admission(1000, 0);
    for (int index = 0; index < 1000; ++index) {
        ASSERT_EQ(admission.admit(kFirst), std::nullopt) << index;
    }
    // Zero lifts only the limit per address; the total of 1000 still holds.
    EXPECT_EQ(admission.admit(kFirst), std::optional<std::string_view>("server full"));
}

}  // namespace
