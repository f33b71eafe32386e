#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "redis_address.h"
#include "redis_reply.h"

struct redisAsyncContext;

namespace kelvor::signal {

// The wait before reconnect attempt number `failures` (0 for the first after a loss): 100 ms,
// doubling, at most 5 s. Quick enough that a Redis restart costs little, slow enough that nodes do
// not hammer a Redis that is down.
std::chrono::milliseconds redisReconnectDelay(unsigned failures);

// One connection to Redis on the server's loop. It connects, chooses the database, and reconnects
// after every loss with redisReconnectDelay; callers follow its state to refuse work while Redis is
// unreachable. Every reply, message and state change reaches its handler later on the loop, never
// from inside the call that caused it, and none after the connection is destroyed.
//
// A connection either sends commands or subscribes to channels, never both (Redis takes no other
// commands on a subscribed connection): give pub/sub a connection of its own.
class RedisConnection {
public:
    enum class State { Down, Up };

    struct Options {
        RedisReplyLimits limits;
        // From the connect until the database is chosen (and the channels subscribed).
        std::chrono::milliseconds connectTimeout{2000};
        // A command unanswered this long means Redis is stuck: the connection is dropped and remade.
        std::chrono::milliseconds replyTimeout{5000};
        std::size_t maxBufferedBytes = 8 * 1024 * 1024;
    };

    using ReplyHandler = std::function<void(const RedisReply&)>;
    // Up after each connect, Down once when a connection is lost or the first connect fails, with
    // the reason for the log.
    using StateHandler = std::function<void(State, const std::string& reason)>;
    using MessageHandler = std::function<void(const std::string& message)>;

    RedisConnection(boost::asio::io_context& io, RedisAddress address);
    RedisConnection(boost::asio::io_context& io, RedisAddress address, Options options);
    ~RedisConnection();
    RedisConnection(const RedisConnection&) = delete;
    RedisConnection& operator=(const RedisConnection&) = delete;

    void onStateChange(StateHandler handler) { m_stateHandler = std::move(handler); }
    // Starts connecting; Down until a connect succeeds.
    void start();
    State state() const { return m_state; }
    const RedisAddress& address() const { return m_address; }

    // Sends a command given as its words; nothing is ever formatted into a command string. While
    // Down, or on a subscribed connection, the handler gets a Failed reply at once (on the loop).
    // A command in flight when the connection is lost gets a Failed reply too: it may or may not
    // have run.
    void command(std::vector<std::string> words, ReplyHandler handler);
    // Messages published on the channel reach the handler, now and after every reconnect. Up
    // means every channel is subscribed.
    void subscribe(const std::string& channel, MessageHandler handler);
    // Messages dropped for being over the reply limits.
    std::uint64_t droppedMessages() const { return m_droppedMessages; }

private:
    struct PendingCommand;
    static void onConnected(const redisAsyncContext* context, int status);
    static void onDisconnected(const redisAsyncContext* context, int status);
    static void onReply(redisAsyncContext* context, void* reply, void* data);
    static void onMessage(redisAsyncContext* context, void* reply, void* data);

    void connect();
    void open(const std::string& ip);
    void connected();
    void subscribeAll();
    void becomeUp();
    // The context is gone or is given up: report Down if it was Up and try again later.
    void lost(const std::string& reason);
    // Frees the context without our callbacks running; its commands fail.
    void drop();
    void send(std::vector<std::string> words, ReplyHandler handler);
    void watchReplies();
    void post(std::function<void()> work);

    boost::asio::io_context& m_io;
    const RedisAddress m_address;
    const Options m_options;
    boost::asio::ip::tcp::resolver m_resolver;
    boost::asio::steady_timer m_retryTimer;
    boost::asio::steady_timer m_connectTimer;
    boost::asio::steady_timer m_replyTimer;
    bool m_replyTimerArmed = false;
    // Counts connect attempts, so that a late time-out of an earlier one finds itself stale.
    unsigned m_attempt = 0;
    redisAsyncContext* m_context = nullptr;
    State m_state = State::Down;
    unsigned m_failures = 0;
    std::uint64_t m_droppedMessages = 0;
    bool m_downReported = false;
    bool m_started = false;
    std::size_t m_channelsToConfirm = 0;
    std::map<std::string, MessageHandler, std::less<>> m_channels;
    // When each command in flight was sent, oldest first: Redis answers in order.
    std::deque<std::chrono::steady_clock::time_point> m_inFlight;
    StateHandler m_stateHandler;
    // False once destroyed: work already posted finds it and does nothing.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace kelvor::signal
