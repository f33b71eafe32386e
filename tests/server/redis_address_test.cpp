/*
 * Checks the two directions of the Redis address code: parseRedisAddress turns text into either a
 * RedisAddress or a string with the reason for refusal, and redisAddressText turns an address back
 * into text. Both tests walk a table of rows and name the row's text on failure. The accepted rows
 * also go back through the formatter, while the refused rows pin the wording that a user would
 * read.
 */
#include "redis_address.h"

#include <gtest/gtest.h>

using kelvor::signal::parseRedisAddress;
using kelvor::signal::RedisAddress;
using kelvor::signal::redisAddressText;

namespace {

TEST(RedisAddress, TakesHostPortAndDatabase) {
    const struct {
        const char* text;
        RedisAddress address;
    } rows[] = {
        {"redis://127.0.0.1:6379/0", {"127.0.0.1", 6379, 0}},
        {"redis://localhost:1/15", {"localhost", 1, 15}},
        {"redis://redis-1.cluster.internal:65535/9999", {"redis-1.cluster.internal", 65535, 9999}},
        {"redis://[::1]:6380/2", {"::1", 6380, 2}},
        {"redis://[2001:db8::7]:6379/0", {"2001:db8::7", 6379, 0}},
    };
    for (const auto& row : rows) {
        const auto parsed = parseRedisAddress(row.text);
        // An ASSERT, because std::get below throws when the variant holds the reason instead. The
        // message reads the string only on failure, when it is the alternative held.
        ASSERT_TRUE(std::holds_alternative<RedisAddress>(parsed))
            << row.text << ": " << std::get<std::string>(parsed);
        EXPECT_EQ(std::get<RedisAddress>(parsed), row.address) << row.text;
        // Formats the expected address, not the parsed one, so a parser mistake cannot hide a
        // formatter mistake.
        EXPECT_EQ(redisAddressText(row.address), row.text);
    }
}

TEST(RedisAddress, RefusesAnythingElseWithAReason) {
    const struct {
        const char* text;
        const char* reason;
    } rows[] = {
        {"", "must begin with redis://"},
        {"rediss://127.0.0.1:6379/0", "must begin with redis://"},
        {"REDIS://127.0.0.1:6379/0", "must begin with redis://"},
        {"127.0.0.1:6379", "must begin with redis://"},
        {"redis://127.0.0.1:6379", "needs a database number"},
        {"redis://127.0.0.1/0", "needs a port"},
        {"redis://:secret@127.0.0.1:6379/0", "takes no user, password or options"},
        {"redis://127.0.0.1:6379/0?timeout=1", "takes no user, password or options"},
        {"redis://127.0.0.1:6379/0#x", "takes no user, password or options"},
        // The port's bounds, both sides.
        {"redis://127.0.0.1:0/0", "the port must be from 1 to 65535"},
        {"redis://127.0.0.1:65536/0", "the port must be from 1 to 65535"},
        {"redis://127.0.0.1:+80/0", "the port must be from 1 to 65535"},
        {"redis://127.0.0.1: 80/0", "the port must be from 1 to 65535"},
        {"redis://127.0.0.1:/0", "the port must be from 1 to 65535"},
        {"redis://127.0.0.1:0x50/0", "the port must be from 1 to 65535"},
        // The database's bound, and only a number.
        {"redis://127.0.0.1:6379/10000", "the database must be a number from 0 to 9999"},
        {"redis://127.0.0.1:6379/", "the database must be a number from 0 to 9999"},
        {"redis://127.0.0.1:6379/-1", "the database must be a number from 0 to 9999"},
        {"redis://127.0.0.1:6379/0/1", "the database must be a number from 0 to 9999"},
        {"redis://:6379/0", "not a host name or IPv4 address: "},
        {"redis://bad_host:6379/0", "not a host name or IPv4 address: bad_host"},
        {"redis://a..b:6379/0", "not a host name or IPv4 address: a..b"},
        {"redis://-a:6379/0", "not a host name or IPv4 address: -a"},
        {"redis://::1:6379/0", "not a host name or IPv4 address: ::1"},
        {"redis://[::1]6379/0", "an IPv6 address is written [ADDRESS]:PORT"},
        {"redis://[::1:6379/0", "an IPv6 address is written [ADDRESS]:PORT"},
        {"redis://[127.0.0.1]:6379/0", "not an IPv6 address: 127.0.0.1"},
        {"redis://[fe80::1%eth0]:6379/0", "not an IPv6 address: fe80::1%eth0"},
    };
    for (const auto& row : rows) {
        const auto parsed = parseRedisAddress(row.text);
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << row.text;
        // Only the start of the reason is compared, so a message may go on after the expected
        // words. A message shorter than them still fails.
        EXPECT_EQ(std::get<std::string>(parsed).substr(0, std::string(row.reason).size()), row.reason)
            << row.text;
    }
    // The longest label a DNS name may have, and one more.
    EXPECT_TRUE(
        std::holds_alternative<RedisAddress>(parseRedisAddress("redis://" + std::string(63, 'a') + ":1/0")));
    // Only the refusal counts here, not its wording.
    EXPECT_FALSE(
        std::holds_alternative<RedisAddress>(parseRedisAddress("redis://" + std::string(64, 'a') + ":1/0")));
}

}  // namespace
