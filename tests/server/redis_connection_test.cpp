#include "redis_connection.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "redis_server_process.h"

using kelvor::signal::parseRedisAddress;
using kelvor::signal::RedisAddress;
using kelvor::signal::RedisConnection;
using kelvor::signal::redisReconnectDelay;
using kelvor::signal::RedisReply;
using kelvor::signal::test::RedisServerProcess;
using kelvor::signal::test::runFor;
using kelvor::signal::test::runUntil;
using namespace std::chrono_literals;

namespace {

TEST(RedisReconnectDelay, DoublesFromOneHundredMillisecondsToFiveSeconds) {
    const struct {
        unsigned failures;
        std::chrono::milliseconds delay;
    } rows[] = {{0, 100ms},
                {1, 200ms},
                {2, 400ms},
                {3, 800ms},
                {4, 1600ms},
                // The last doubling under the cap, then the cap instead of 6.4 s.
                {5, 3200ms},
                {6, 5000ms},
                {7, 5000ms},
                {1000, 5000ms}};
    for (const auto& row : rows) {
        EXPECT_EQ(redisReconnectDelay(row.failures), row.delay) << row.failures;
    }
}

TEST(RedisConnection, ShippedTimeOuts) {
    const RedisConnection::Options options;
    EXPECT_EQ(options.connectTimeout, 2000ms);
    EXPECT_EQ(options.replyTimeout, 5000ms);
}

RedisAddress addressOf(const RedisServerProcess& redis, unsigned database = 0) {
    return std::get<RedisAddress>(parseRedisAddress(redis.url(database)));
}

// A connection on a loop of the test, with its state changes and replies kept.
struct Client {
    Client(boost::asio::io_context& io, RedisAddress address, RedisConnection::Options options = {})
        : connection(io, std::move(address), options) {
        connection.onStateChange([this](RedisConnection::State state, const std::string& reason) {
            states.push_back(state);
            if (state == RedisConnection::State::Down) {
                downReasons.push_back(reason);
            }
        });
        connection.start();
    }
    bool up() const { return !states.empty() && states.back() == RedisConnection::State::Up; }
    bool down() const { return !states.empty() && states.back() == RedisConnection::State::Down; }

    RedisConnection connection;
    std::vector<RedisConnection::State> states;
    std::vector<std::string> downReasons;
};

class RedisConnectionTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(redis.start()); }

    // Sends the command and runs the loop until its reply is in.
    std::optional<RedisReply> ask(RedisConnection& connection, std::vector<std::string> words) {
        std::optional<RedisReply> answer;
        connection.command(std::move(words), [&answer](const RedisReply& reply) { answer = reply; });
        runUntil(io, [&answer] { return answer.has_value(); });
        return answer;
    }

    RedisServerProcess redis;
    boost::asio::io_context io;
};

TEST_F(RedisConnectionTest, CommandsAndTheirRepliesOfEveryKind) {
    Client client(io, addressOf(redis, 3));
    ASSERT_TRUE(runUntil(io, [&] { return client.up(); }));

    // Words go as they are: spaces, line ends and NUL bytes in a value cannot split a command.
    const std::string awkward = std::string("a b\r\nSET x 1\r\n", 14) + std::string(1, '\0') + "z";
    EXPECT_TRUE(ask(client.connection, {"SET", "desk:824631908", awkward})->isStatus("OK"));
    EXPECT_EQ(ask(client.connection, {"GET", "desk:824631908"})->string(), awkward);
    EXPECT_EQ(redis.run({"EXISTS", "x"}, 3), "0");
    // The database in the URL is the one used.
    EXPECT_EQ(redis.run({"STRLEN", "desk:824631908"}, 3), std::to_string(awkward.size()));
    EXPECT_EQ(redis.run({"EXISTS", "desk:824631908"}, 0), "0");

    EXPECT_EQ(ask(client.connection, {"INCR", "count"})->number(), 1);
    EXPECT_EQ(ask(client.connection, {"GET", "missing"})->kind, RedisReply::Kind::Nil);
    const auto array = ask(client.connection, {"MGET", "count", "missing"});
    ASSERT_EQ(array->kind, RedisReply::Kind::Array);
    ASSERT_EQ(array->elements.size(), 2u);
    EXPECT_EQ(array->elements[0].string(), "1");
    EXPECT_EQ(array->elements[1].kind, RedisReply::Kind::Nil);

    // A reply of the wrong type for the command is Redis's error, and no value.
    const auto wrongType = ask(client.connection, {"INCR", "desk:824631908"});
    EXPECT_EQ(wrongType->kind, RedisReply::Kind::Error);
    EXPECT_FALSE(wrongType->ok());
    EXPECT_FALSE(wrongType->number());
    EXPECT_EQ(ask(client.connection, {"NOSUCHCOMMAND"})->kind, RedisReply::Kind::Error);
    EXPECT_EQ(ask(client.connection, {})->kind, RedisReply::Kind::Failed);

    // Many commands at once: written together, answered in order, none lost.
    std::vector<std::int64_t> counts;
    for (int i = 0; i < 2000; ++i) {
        client.connection.command({"INCR", "burst"}, [&counts](const RedisReply& reply) {
            counts.push_back(reply.number().value_or(-1));
        });
    }
    ASSERT_TRUE(runUntil(io, [&] { return counts.size() == 2000; }));
    for (std::size_t i = 0; i < counts.size(); ++i) {
        ASSERT_EQ(counts[i], static_cast<std::int64_t>(i + 1));
    }
    // A reply that takes many reads arrives whole, though the socket announced it once.
    redis.run({"SET", "long", std::string(60 * 1024, 'x')}, 3);
    EXPECT_EQ(ask(client.connection, {"GET", "long"})->string()->size(), 60u * 1024);
}

TEST_F(RedisConnectionTest, RepliesOverTheLimitsAreRefused) {
    RedisConnection::Options options;
    options.limits.maxStringBytes = 1000;
    options.limits.maxElements = 3;
    options.maxBufferedBytes = 64 * 1024;
    Client client(io, addressOf(redis), options);
    ASSERT_TRUE(runUntil(io, [&] { return client.up(); }));

    redis.run({"SET", "small", std::string(1000, 's')});
    redis.run({"SET", "large", std::string(1001, 'l')});
    redis.run({"RPUSH", "list", "1", "2", "3", "4"});
    EXPECT_EQ(ask(client.connection, {"GET", "small"})->string()->size(), 1000u);
    EXPECT_EQ(ask(client.connection, {"GET", "large"})->kind, RedisReply::Kind::Failed);
    EXPECT_EQ(ask(client.connection, {"LRANGE", "list", "0", "2"})->elements.size(), 3u);
    EXPECT_EQ(ask(client.connection, {"LRANGE", "list", "0", "3"})->kind, RedisReply::Kind::Failed);
    // Refused whole, the connection goes on.
    EXPECT_TRUE(client.up());

    // More than the connection buffers for one reply: it is cut off rather than keep growing, and
    // comes back.
    redis.run({"SET", "huge", std::string(200 * 1024, 'h')});
    EXPECT_EQ(ask(client.connection, {"GET", "huge"})->kind, RedisReply::Kind::Failed);
    ASSERT_TRUE(runUntil(io, [&] { return client.down(); }));
    EXPECT_NE(client.downReasons.back().find("reply limit"), std::string::npos) << client.downReasons.back();
    ASSERT_TRUE(runUntil(io, [&] { return client.up(); }));
    EXPECT_EQ(ask(client.connection, {"GET", "small"})->string()->size(), 1000u);
}

TEST_F(RedisConnectionTest, PublishedMessagesReachTheSubscriberAcrossConnections) {
    Client publisher(io, addressOf(redis));
    Client subscriber(io, addressOf(redis));
    std::vector<std::string> forA;
    std::vector<std::string> forB;
    subscriber.connection.subscribe("node:a",
                                    [&forA](const std::string& message) { forA.push_back(message); });
    ASSERT_TRUE(runUntil(io, [&] { return publisher.up() && subscriber.up(); }));
    subscriber.connection.subscribe("node:b",
                                    [&forB](const std::string& message) { forB.push_back(message); });
    // Subscribed once Redis counts the subscriber.
    ASSERT_TRUE(runUntil(io, [&] { return redis.run({"PUBSUB", "NUMSUB", "node:b"}) == "1"; }));

    // PUBLISH answers how many subscribers heard it: none means that node is not listening.
    EXPECT_EQ(ask(publisher.connection, {"PUBLISH", "node:a", "{\"close\":\"824631908\"}"})->number(), 1);
    EXPECT_EQ(ask(publisher.connection, {"PUBLISH", "node:b", "second"})->number(), 1);
    EXPECT_EQ(ask(publisher.connection, {"PUBLISH", "node:c", "nobody"})->number(), 0);
    ASSERT_TRUE(runUntil(io, [&] { return forA.size() == 1 && forB.size() == 1; }));
    EXPECT_EQ(forA.front(), "{\"close\":\"824631908\"}");
    EXPECT_EQ(forB.front(), "second");

    // A message over the limits is dropped; the channel goes on.
    EXPECT_EQ(ask(publisher.connection, {"PUBLISH", "node:a", std::string(70 * 1024, 'm')})->number(), 1);
    EXPECT_EQ(ask(publisher.connection, {"PUBLISH", "node:a", "third"})->number(), 1);
    ASSERT_TRUE(runUntil(io, [&] { return forA.size() == 2; }));
    EXPECT_EQ(forA.back(), "third");
    EXPECT_EQ(subscriber.connection.droppedMessages(), 1u);
    EXPECT_EQ(subscriber.states, std::vector{RedisConnection::State::Up});

    // A subscribed connection takes no commands.
    EXPECT_EQ(ask(subscriber.connection, {"GET", "x"})->kind, RedisReply::Kind::Failed);
}

TEST_F(RedisConnectionTest, ARestartedRedisIsReconnectedAndNothingSentMeanwhileCountsAsDone) {
    Client client(io, addressOf(redis));
    Client subscriber(io, addressOf(redis));
    std::vector<std::string> messages;
    subscriber.connection.subscribe("node:a",
                                    [&messages](const std::string& message) { messages.push_back(message); });
    ASSERT_TRUE(runUntil(io, [&] { return client.up() && subscriber.up(); }));

    // A command in flight when Redis goes.
    std::optional<RedisReply> inFlight;
    client.connection.command({"BLPOP", "never", "0"},
                              [&inFlight](const RedisReply& reply) { inFlight = reply; });
    runFor(io, 50ms);
    redis.stop();
    ASSERT_TRUE(runUntil(io, [&] { return client.down() && subscriber.down() && inFlight.has_value(); }));
    EXPECT_EQ(inFlight->kind, RedisReply::Kind::Failed);
    EXPECT_FALSE(client.downReasons.back().empty());

    // While Redis is away every command fails at once, none is kept to run later.
    const auto whileDown = ask(client.connection, {"SET", "lost", "1"});
    EXPECT_EQ(whileDown->kind, RedisReply::Kind::Failed);
    EXPECT_EQ(whileDown->text, "Redis is unreachable");
    // Let a few attempts fail so that the backoff has grown past its first step.
    runFor(io, 400ms);

    ASSERT_TRUE(redis.start());
    // The backoff stays under a second after so few failures.
    ASSERT_TRUE(runUntil(
        io, [&] { return client.up() && subscriber.up(); }, 3000ms));
    EXPECT_EQ(redis.run({"EXISTS", "lost"}), "0");
    EXPECT_TRUE(ask(client.connection, {"SET", "after", "1"})->isStatus("OK"));
    // The subscriber is subscribed again.
    EXPECT_EQ(ask(client.connection, {"PUBLISH", "node:a", "again"})->number(), 1);
    ASSERT_TRUE(runUntil(io, [&] { return messages.size() == 1; }));
    EXPECT_EQ(messages.front(), "again");
    EXPECT_EQ(client.states, (std::vector{RedisConnection::State::Up, RedisConnection::State::Down,
                                          RedisConnection::State::Up}));
}

TEST_F(RedisConnectionTest, AStuckRedisIsGivenUpAfterTheReplyTimeOut) {
    RedisConnection::Options options;
    options.replyTimeout = 400ms;
    options.connectTimeout = 400ms;
    Client client(io, addressOf(redis), options);
    ASSERT_TRUE(runUntil(io, [&] { return client.up(); }));
    const auto connectionsSoFar = [this] {
        const std::string info = redis.run({"INFO", "stats"});
        const std::string field = "total_connections_received:";
        return std::stoi(info.substr(info.find(field) + field.size()));
    };
    const int before = connectionsSoFar();

    redis.freeze();
    std::optional<RedisReply> answer;
    const auto sent = std::chrono::steady_clock::now();
    client.connection.command({"PING"}, [&answer](const RedisReply& reply) { answer = reply; });
    // Still waiting just short of the time-out.
    runFor(io, 300ms);
    EXPECT_FALSE(answer.has_value());
    EXPECT_TRUE(client.up());
    ASSERT_TRUE(runUntil(io, [&] { return answer.has_value(); }));
    EXPECT_GE(std::chrono::steady_clock::now() - sent, 400ms);
    EXPECT_EQ(answer->kind, RedisReply::Kind::Failed);
    EXPECT_TRUE(runUntil(io, [&] { return client.down(); }));

    // A frozen Redis accepts the connection but never chooses the database: no Up, attempt after
    // attempt, until it thaws.
    runFor(io, 1000ms);
    EXPECT_TRUE(client.down());
    redis.thaw();
    ASSERT_TRUE(runUntil(io, [&] { return client.up(); }));
    EXPECT_TRUE(ask(client.connection, {"PING"})->isStatus("PONG"));
    // Each attempt was given up after the connect time-out: two at least, besides this check's own.
    EXPECT_GE(connectionsSoFar() - before, 3);
}

TEST_F(RedisConnectionTest, AHostNameServesAsWellAsAnAddress) {
    Client client(io, std::get<RedisAddress>(
                          parseRedisAddress("redis://localhost:" + std::to_string(redis.port()) + "/0")));
    ASSERT_TRUE(runUntil(io, [&] { return client.up(); }));
    EXPECT_TRUE(ask(client.connection, {"PING"})->isStatus("PONG"));
}

TEST_F(RedisConnectionTest, TheSocketStaysHiredisAndIsClosedOnce) {
    int fds[2] = {-1, -1};
    {
        boost::asio::io_context ownLoop;
        auto client = std::make_unique<Client>(ownLoop, addressOf(redis));
        ASSERT_TRUE(runUntil(ownLoop, [&] { return client->up(); }));
        client.reset();
        // The lowest free numbers now: the Redis socket's among them.
        ASSERT_EQ(::pipe(fds), 0);
        runFor(ownLoop, 50ms);
        // The loop goes with every wait of the adapter: had it owned the socket, it would close the
        // pipe's number here.
    }
    EXPECT_NE(::fcntl(fds[0], F_GETFD), -1);
    EXPECT_NE(::fcntl(fds[1], F_GETFD), -1);
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST(RedisConnectionWithoutServer, StaysDownAndRefusesCommands) {
    RedisServerProcess unused;  // a free port with nothing on it
    boost::asio::io_context io;
    Client client(io, addressOf(unused));
    std::optional<RedisReply> answer;
    client.connection.command({"PING"}, [&answer](const RedisReply& reply) { answer = reply; });
    runUntil(io, [&] { return answer.has_value(); });
    runFor(io, 300ms);
    EXPECT_EQ(answer->kind, RedisReply::Kind::Failed);
    // Said once for the log, not once per attempt.
    EXPECT_EQ(client.states, std::vector{RedisConnection::State::Down});
    EXPECT_NE(client.downReasons.front().find("refused"), std::string::npos) << client.downReasons.front();
}

}  // namespace
