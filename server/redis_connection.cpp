#include "redis_connection.h"

#include <hiredis/async.h>
#include <hiredis/hiredis.h>

#include <algorithm>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/post.hpp>
#include <cstring>

#include "redis_asio_adapter.h"

namespace kelvor::signal {

namespace {

constexpr std::chrono::milliseconds kFirstReconnectDelay{100};
constexpr std::chrono::milliseconds kLongestReconnectDelay{5000};

constexpr std::string_view kUnreachable = "Redis is unreachable";
constexpr std::string_view kLost = "the connection to Redis was lost before its answer";

RedisConnection* ownerOf(const redisAsyncContext* context) {
    return static_cast<RedisConnection*>(context->data);
}

}  // namespace

std::chrono::milliseconds redisReconnectDelay(unsigned failures) {
    auto delay = kFirstReconnectDelay;
    for (unsigned i = 0; i < failures && delay < kLongestReconnectDelay; ++i) {
        delay *= 2;
    }
    return std::min(delay, kLongestReconnectDelay);
}

// What a command's callback needs, whether or not its connection still exists.
struct RedisConnection::PendingCommand {
    boost::asio::io_context& io;
    std::weak_ptr<bool> alive;
    RedisReplyLimits limits;
    ReplyHandler handler;
};

RedisConnection::RedisConnection(boost::asio::io_context& io, RedisAddress address)
    : RedisConnection(io, std::move(address), Options{}) {}

RedisConnection::RedisConnection(boost::asio::io_context& io, RedisAddress address, Options options)
    : m_io(io)
    , m_address(std::move(address))
    , m_options(options)
    , m_resolver(io)
    , m_retryTimer(io)
    , m_connectTimer(io)
    , m_replyTimer(io) {}

RedisConnection::~RedisConnection() {
    *m_alive = false;
    m_resolver.cancel();
    drop();
}

void RedisConnection::start() {
    if (!m_started) {
        m_started = true;
        connect();
    }
}

void RedisConnection::post(std::function<void()> work) {
    boost::asio::post(m_io, [alive = std::weak_ptr<bool>(m_alive), work = std::move(work)] {
        const auto token = alive.lock();
        if (token && *token) {
            work();
        }
    });
}

void RedisConnection::connect() {
    const unsigned attempt = ++m_attempt;
    m_connectTimer.expires_after(m_options.connectTimeout);
    m_connectTimer.async_wait(
        [this, alive = std::weak_ptr<bool>(m_alive), attempt](boost::system::error_code error) {
            const auto token = alive.lock();
            if (error || !token || !*token || attempt != m_attempt || m_state == State::Up) {
                return;
            }
            m_resolver.cancel();
            drop();
            lost("no answer from Redis within " + std::to_string(m_options.connectTimeout.count()) + " ms");
        });

    boost::system::error_code error;
    const auto literal = boost::asio::ip::make_address(m_address.host, error);
    if (!error) {
        open(literal.to_string());
        return;
    }
    // hiredis would resolve a name with a blocking call on the loop.
    m_resolver.async_resolve(
        m_address.host, std::to_string(m_address.port),
        [this, alive = std::weak_ptr<bool>(m_alive), attempt](
            boost::system::error_code resolveError, boost::asio::ip::tcp::resolver::results_type results) {
            const auto token = alive.lock();
            if (!token || !*token || attempt != m_attempt) {
                return;
            }
            if (resolveError || results.empty()) {
                lost("cannot resolve " + m_address.host + ": " + resolveError.message());
                return;
            }
            // A name with several addresses (localhost as ::1 and 127.0.0.1) is tried at each in turn.
            auto chosen = results.begin();
            std::advance(chosen, static_cast<std::ptrdiff_t>(m_failures % results.size()));
            open(chosen->endpoint().address().to_string());
        });
}

void RedisConnection::open(const std::string& ip) {
    redisAsyncContext* context = redisAsyncConnect(ip.c_str(), m_address.port);
    if (context == nullptr) {
        lost("cannot make a Redis connection");
        return;
    }
    if (context->err != 0) {
        const std::string reason = context->errstr;
        redisAsyncFree(context);
        lost(reason);
        return;
    }
    if (!attachRedisToAsio(context, m_io, m_options.maxBufferedBytes)) {
        redisAsyncFree(context);
        lost("cannot watch the Redis connection");
        return;
    }
    // A Redis host that vanishes without closing is noticed within about 30 s (hiredis's keep-alive:
    // idle 15 s, then three probes 5 s apart), also on a subscribed connection, which has no replies
    // to wait for.
    redisEnableKeepAlive(&context->c);
    context->data = this;
    m_context = context;
    redisAsyncSetDisconnectCallback(context, &RedisConnection::onDisconnected);
    redisAsyncSetConnectCallback(context, &RedisConnection::onConnected);
}

void RedisConnection::onConnected(const redisAsyncContext* context, int status) {
    RedisConnection* self = ownerOf(context);
    if (self == nullptr) {
        return;
    }
    if (status != REDIS_OK) {
        // hiredis frees the context when this returns.
        self->m_context = nullptr;
        self->lost(context->errstr != nullptr ? context->errstr : "cannot connect to Redis");
        return;
    }
    self->connected();
}

void RedisConnection::onDisconnected(const redisAsyncContext* context, int) {
    RedisConnection* self = ownerOf(context);
    if (self == nullptr) {
        return;
    }
    self->m_context = nullptr;
    self->lost(context->err != 0 && context->errstr != nullptr ? context->errstr
                                                               : "Redis closed the connection");
}

void RedisConnection::connected() {
    // Also for database 0: Up means Redis answered, not merely that something took the connection.
    send({"SELECT", std::to_string(m_address.database)},
         [this, attempt = m_attempt](const RedisReply& reply) {
             if (attempt != m_attempt || m_context == nullptr) {
                 return;
             }
             if (reply.isStatus("OK")) {
                 subscribeAll();
             } else {
                 const std::string reason =
                     "cannot choose database " + std::to_string(m_address.database) + ": " + reply.describe();
                 drop();
                 lost(reason);
             }
         });
}

void RedisConnection::subscribeAll() {
    m_channelsToConfirm = m_channels.size();
    if (m_channelsToConfirm == 0) {
        becomeUp();
        return;
    }
    for (const auto& entry : m_channels) {
        const char* words[] = {"SUBSCRIBE", entry.first.c_str()};
        const std::size_t lengths[] = {9, entry.first.size()};
        redisAsyncCommandArgv(m_context, &RedisConnection::onMessage, nullptr, 2, words, lengths);
    }
}

void RedisConnection::becomeUp() {
    m_connectTimer.cancel();
    m_failures = 0;
    m_state = State::Up;
    m_downReported = false;
    if (m_stateHandler) {
        post([this] { m_stateHandler(State::Up, {}); });
    }
}

void RedisConnection::lost(const std::string& reason) {
    m_connectTimer.cancel();
    m_replyTimer.cancel();
    m_replyTimerArmed = false;
    m_inFlight.clear();
    m_channelsToConfirm = 0;
    m_state = State::Down;
    if (!*m_alive) {
        return;
    }
    // Once per outage, including one that began before the first connect.
    if (!m_downReported && m_stateHandler) {
        post([this, reason] { m_stateHandler(State::Down, reason); });
    }
    m_downReported = true;
    ++m_attempt;
    m_retryTimer.expires_after(redisReconnectDelay(m_failures));
    ++m_failures;
    m_retryTimer.async_wait([this, alive = std::weak_ptr<bool>(m_alive)](boost::system::error_code error) {
        const auto token = alive.lock();
        if (!error && token && *token) {
            connect();
        }
    });
}

void RedisConnection::drop() {
    if (m_context == nullptr) {
        return;
    }
    redisAsyncContext* context = m_context;
    m_context = nullptr;
    context->data = nullptr;
    // Runs every pending reply callback with no reply: those report a lost connection.
    redisAsyncFree(context);
}

void RedisConnection::command(std::vector<std::string> words, ReplyHandler handler) {
    if (m_state != State::Up || !m_channels.empty() || words.empty()) {
        const std::string reason = words.empty()         ? "an empty command"
                                   : !m_channels.empty() ? "a subscribed connection takes no commands"
                                                         : std::string(kUnreachable);
        post([handler = std::move(handler), reason] { handler(RedisReply::failed(reason)); });
        return;
    }
    send(std::move(words), std::move(handler));
}

void RedisConnection::send(std::vector<std::string> words, ReplyHandler handler) {
    std::vector<const char*> pointers;
    std::vector<std::size_t> lengths;
    pointers.reserve(words.size());
    lengths.reserve(words.size());
    for (const auto& word : words) {
        pointers.push_back(word.data());
        lengths.push_back(word.size());
    }
    auto* pending = new PendingCommand{m_io, m_alive, m_options.limits, std::move(handler)};
    if (redisAsyncCommandArgv(m_context, &RedisConnection::onReply, pending, static_cast<int>(words.size()),
                              pointers.data(), lengths.data()) != REDIS_OK) {
        auto failed = std::move(pending->handler);
        delete pending;
        post([failed = std::move(failed)] { failed(RedisReply::failed(std::string(kUnreachable))); });
        return;
    }
    m_inFlight.push_back(std::chrono::steady_clock::now());
    watchReplies();
}

void RedisConnection::onReply(redisAsyncContext* context, void* reply, void* data) {
    std::unique_ptr<PendingCommand> pending(static_cast<PendingCommand*>(data));
    if (RedisConnection* self = ownerOf(context); self != nullptr && !self->m_inFlight.empty()) {
        self->m_inFlight.pop_front();
    }
    auto copy = copyRedisReply(static_cast<const redisReply*>(reply), pending->limits, kLost);
    boost::asio::post(
        pending->io, [alive = pending->alive, handler = std::move(pending->handler), copy = std::move(copy)] {
            const auto token = alive.lock();
            if (token && *token) {
                handler(copy);
            }
        });
}

void RedisConnection::watchReplies() {
    if (m_replyTimerArmed || m_inFlight.empty()) {
        return;
    }
    m_replyTimerArmed = true;
    m_replyTimer.expires_at(m_inFlight.front() + m_options.replyTimeout);
    m_replyTimer.async_wait([this, alive = std::weak_ptr<bool>(m_alive)](boost::system::error_code error) {
        const auto token = alive.lock();
        if (error || !token || !*token) {
            return;
        }
        m_replyTimerArmed = false;
        if (m_inFlight.empty() || m_context == nullptr) {
            return;
        }
        if (std::chrono::steady_clock::now() < m_inFlight.front() + m_options.replyTimeout) {
            watchReplies();
            return;
        }
        drop();
        lost("Redis left a command unanswered for " + std::to_string(m_options.replyTimeout.count()) + " ms");
    });
}

void RedisConnection::subscribe(const std::string& channel, MessageHandler handler) {
    const bool added = m_channels.insert_or_assign(channel, std::move(handler)).second;
    if (added && m_state == State::Up) {
        const char* words[] = {"SUBSCRIBE", channel.c_str()};
        const std::size_t lengths[] = {9, channel.size()};
        redisAsyncCommandArgv(m_context, &RedisConnection::onMessage, nullptr, 2, words, lengths);
    }
}

void RedisConnection::onMessage(redisAsyncContext* context, void* reply, void*) {
    RedisConnection* self = ownerOf(context);
    if (self == nullptr || reply == nullptr) {
        // Gone: the disconnect callback reports it.
        return;
    }
    const RedisReply copy =
        copyRedisReply(static_cast<const redisReply*>(reply), self->m_options.limits, kLost);
    if (copy.kind == RedisReply::Kind::Failed) {
        // Over the limits: that message is dropped, the channel goes on.
        ++self->m_droppedMessages;
        return;
    }
    const bool wellFormed = copy.kind == RedisReply::Kind::Array && copy.elements.size() == 3 &&
                            copy.elements[0].string() && copy.elements[1].string();
    if (!wellFormed) {
        const std::string reason = "a malformed message from Redis: " + copy.describe();
        self->drop();
        self->lost(reason);
        return;
    }
    const std::string_view kind = *copy.elements[0].string();
    const std::string& channel = copy.elements[1].text;
    if (kind == "subscribe") {
        if (self->m_channelsToConfirm > 0 && --self->m_channelsToConfirm == 0 &&
            self->m_state == State::Down) {
            self->becomeUp();
        }
        return;
    }
    if (kind != "message" || !copy.elements[2].string()) {
        return;
    }
    self->post([self, channel, message = copy.elements[2].text] {
        const auto found = self->m_channels.find(channel);
        if (found != self->m_channels.end()) {
            found->second(message);
        }
    });
}

}  // namespace kelvor::signal
