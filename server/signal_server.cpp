#include "signal_server.h"

#include <algorithm>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "connection_events.h"
#include "connection_limits.h"
#include "desk_connection.h"
#include "signal_router.h"

namespace kelvor::signal {

namespace asio = boost::asio;
using Tcp = asio::ip::tcp;
using ErrorCode = boost::system::error_code;

namespace {

constexpr std::uint16_t kGoingAway = 1001;
constexpr std::chrono::milliseconds kAcceptRetryDelay{100};
// How long a stop waits for clients to answer its close frames.
constexpr std::chrono::milliseconds kShutdownGrace{1000};
// A connection is dropped when this many pings in a row went unanswered.
constexpr int kMissedPongLimit = 2;
// A ping sweep goes in slices of this many connections (about a millisecond of work), spread over
// a quarter of the ping interval: with tens of thousands of desks, pinging them all and reading
// their pongs in one go would hold up their messages for a large part of a second.
constexpr std::size_t kPingsPerSlice = 64;
constexpr int kSweepSpreadDivisor = 4;

}  // namespace

class SignalServer::Impl final : public ConnectionEvents {
public:
    explicit Impl(ServerOptions options)
        : m_options(std::move(options))
        , m_limits{m_options.handshakeTimeout, m_options.maxFrameBytes, m_options.maxQueuedBytes} {}

    ~Impl() override { stop(); }

    bool start(std::string* error) {
        std::lock_guard lock(m_lifecycle);
        if (m_thread.joinable()) {
            return true;
        }
        std::string failure;
        if (!listen(failure)) {
            m_acceptor.reset();
            m_tls.reset();
            m_io.reset();
            if (error != nullptr) {
                *error = failure;
            }
            return false;
        }
        m_router = std::make_unique<SignalRouter>(RouterOptions{
            m_options.ringTimeout, m_options.callRequestsPerMinute, m_options.maxSessionsPerDesk});
        m_pingTimer = std::make_unique<asio::steady_timer>(*m_io);
        m_ringTimer = std::make_unique<asio::steady_timer>(*m_io);
        m_retryTimer = std::make_unique<asio::steady_timer>(*m_io);
        m_shutdownTimer = std::make_unique<asio::steady_timer>(*m_io);
        m_ringTimerArmed = false;
        m_stopping = false;
        accept();
        schedulePingSweep();
        log("listening on " + m_options.listenAddress + ":" + std::to_string(m_port.load()) +
            (m_tls ? " (TLS)" : ""));
        m_thread = std::thread([this] { run(); });
        return true;
    }

    void stop() {
        std::lock_guard lock(m_lifecycle);
        if (!m_thread.joinable()) {
            return;
        }
        asio::post(*m_io, [this] { beginShutdown(); });
        m_thread.join();
        // Connections go before the io_context, whose services their sockets still use.
        m_connections.clear();
        m_connectionsPerAddress.clear();
        m_acceptor.reset();
        m_pingTimer.reset();
        m_ringTimer.reset();
        m_retryTimer.reset();
        m_shutdownTimer.reset();
        m_io.reset();
        m_tls.reset();
        m_router.reset();
        m_port = 0;
        publishStatistics();
        log("stopped");
    }

    std::uint16_t port() const { return m_port; }
    bool isRunning() const { return m_port != 0; }
    const ServerOptions& options() const { return m_options; }

    ServerStatistics statistics() const {
        return {m_published.connections, m_published.desksOnline, m_published.sessions,
                m_published.malformedFrames, m_published.droppedMessages};
    }

    void registered(Connection& connection, const RegistrationRequest& request) override {
        apply(m_router->registerDesk(connection.id(), request));
        publishStatistics();
    }

    void textReceived(Connection& connection, std::string_view text) override {
        apply(m_router->receive(connection.id(), text, SignalRouter::Clock::now()));
        armRingTimer();
        publishStatistics();
    }

    void binaryReceived(Connection&) override {
        m_router->dropMalformed();
        publishStatistics();
    }

    void finished(Connection& connection, std::string_view why) override {
        const auto entry = m_connections.find(connection.id());
        if (entry == m_connections.end()) {
            return;
        }
        // The connection is inside its own member function; keep it alive until that returns.
        const std::shared_ptr<Connection> keepAlive = entry->second.connection;
        const auto perAddress = m_connectionsPerAddress.find(entry->second.address);
        if (perAddress != m_connectionsPerAddress.end() && --perAddress->second == 0) {
            m_connectionsPerAddress.erase(perAddress);
        }
        m_connections.erase(entry);
        log("connection #" + std::to_string(connection.id()) + " closed: " + std::string(why));
        if (m_router) {
            apply(m_router->disconnect(connection.id()));
        }
        publishStatistics();
        if (m_stopping && m_connections.empty()) {
            m_shutdownTimer->cancel();
        }
    }

    void logLine(std::string_view line) override { log(line); }

private:
    struct Entry {
        std::shared_ptr<Connection> connection;
        asio::ip::address address;
    };
    struct Counters {
        std::atomic<std::size_t> connections{0};
        std::atomic<std::size_t> desksOnline{0};
        std::atomic<std::size_t> sessions{0};
        std::atomic<std::uint64_t> malformedFrames{0};
        std::atomic<std::uint64_t> droppedMessages{0};
    };

    bool listen(std::string& failure) {
        m_io = std::make_unique<asio::io_context>(1);
        if (m_options.tlsCertificateFile.empty() != m_options.tlsKeyFile.empty()) {
            failure = "a TLS certificate and a TLS key go together";
            return false;
        }
        if (!m_options.tlsCertificateFile.empty()) {
            m_tls = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
            m_tls->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                               asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                               asio::ssl::context::no_tlsv1_1);
            ErrorCode error;
            m_tls->use_certificate_chain_file(m_options.tlsCertificateFile, error);
            if (error) {
                failure =
                    "cannot use TLS certificate " + m_options.tlsCertificateFile + ": " + error.message();
                return false;
            }
            m_tls->use_private_key_file(m_options.tlsKeyFile, asio::ssl::context::pem, error);
            if (error) {
                failure = "cannot use TLS key " + m_options.tlsKeyFile + ": " + error.message();
                return false;
            }
        }
        ErrorCode error;
        const auto address = asio::ip::make_address(m_options.listenAddress, error);
        if (error) {
            failure = "not an IP address: " + m_options.listenAddress;
            return false;
        }
        const Tcp::endpoint endpoint(address, m_options.port);
        m_acceptor = std::make_unique<Tcp::acceptor>(*m_io);
        m_acceptor->open(endpoint.protocol(), error);
        if (!error) {
            m_acceptor->set_option(asio::socket_base::reuse_address(true), error);
        }
        if (!error) {
            m_acceptor->bind(endpoint, error);
        }
        if (!error) {
            m_acceptor->listen(asio::socket_base::max_listen_connections, error);
        }
        if (error) {
            failure = "cannot listen on " + m_options.listenAddress + ":" + std::to_string(m_options.port) +
                      ": " + error.message();
            return false;
        }
        m_port = m_acceptor->local_endpoint().port();
        return true;
    }

    void run() {
        // Nothing may throw out of a handler; should one, the loop goes on with the next.
        for (;;) {
            try {
                m_io->run();
                return;
            } catch (const std::exception& exception) {
                log(std::string("internal error: ") + exception.what());
            }
        }
    }

    void beginShutdown() {
        m_stopping = true;
        ErrorCode ignored;
        m_acceptor->close(ignored);
        m_pingTimer->cancel();
        m_ringTimer->cancel();
        m_retryTimer->cancel();
        if (m_connections.empty()) {
            return;
        }
        for (auto& [id, entry] : m_connections) {
            entry.connection->close(kGoingAway, "Server shutting down");
        }
        m_shutdownTimer->expires_after(kShutdownGrace);
        m_shutdownTimer->async_wait([this](ErrorCode error) {
            if (!error) {
                m_io->stop();
            }
        });
    }

    void accept() {
        m_acceptor->async_accept(
            [this](ErrorCode error, Tcp::socket socket) { accepted(error, std::move(socket)); });
    }

    void accepted(ErrorCode error, Tcp::socket socket) {
        if (m_stopping || error == asio::error::operation_aborted) {
            return;
        }
        if (error) {
            // Out of descriptors, most likely: wait a moment instead of spinning on the error.
            log("accept failed: " + error.message());
            m_retryTimer->expires_after(kAcceptRetryDelay);
            m_retryTimer->async_wait([this](ErrorCode timerError) {
                if (!timerError && !m_stopping) {
                    accept();
                }
            });
            return;
        }
        admit(std::move(socket));
        accept();
    }

    void admit(Tcp::socket socket) {
        ErrorCode error;
        const Tcp::endpoint remote = socket.remote_endpoint(error);
        if (error) {
            return;
        }
        const std::string remoteText = remote.address().to_string() + ":" + std::to_string(remote.port());
        if (m_connections.size() >= m_options.maxConnections) {
            log("connection from " + remoteText + " refused: server full");
            return;
        }
        std::size_t& fromAddress = m_connectionsPerAddress[remote.address()];
        if (m_options.maxPerAddress != 0 && fromAddress >= m_options.maxPerAddress) {
            log("connection from " + remoteText + " refused: too many from this address");
            return;
        }
        ++fromAddress;
        socket.set_option(Tcp::no_delay(true), error);
        const ConnectionId id = m_nextConnectionId++;
        std::shared_ptr<Connection> connection;
        if (m_tls) {
            connection = std::make_shared<DeskConnection<TlsTransport>>(id, remoteText, *this, m_limits,
                                                                        std::move(socket), *m_tls);
        } else {
            connection = std::make_shared<DeskConnection<PlainTransport>>(id, remoteText, *this, m_limits,
                                                                          std::move(socket));
        }
        m_connections.emplace(id, Entry{connection, remote.address()});
        log("connection #" + std::to_string(id) + " from " + remoteText);
        connection->start();
        publishStatistics();
    }

    void apply(const SignalRouter::Actions& actions) {
        for (const RouterAction& action : actions) {
            if (action.kind == RouterAction::Kind::Log) {
                log(*action.text);
                continue;
            }
            const auto entry = m_connections.find(action.connection);
            if (entry == m_connections.end()) {
                continue;
            }
            if (action.kind == RouterAction::Kind::Send) {
                entry->second.connection->send(action.text);
            } else {
                entry->second.connection->close(action.closeCode, *action.text);
            }
        }
    }

    void armRingTimer() {
        const auto next = m_router->nextRingDeadline();
        if (!next || (m_ringTimerArmed && *next >= m_ringTimerDeadline)) {
            return;
        }
        m_ringTimerArmed = true;
        m_ringTimerDeadline = *next;
        m_ringTimer->expires_at(*next);
        m_ringTimer->async_wait([this](ErrorCode error) {
            if (error || m_stopping) {
                return;
            }
            m_ringTimerArmed = false;
            apply(m_router->expireRinging(SignalRouter::Clock::now()));
            publishStatistics();
            armRingTimer();
        });
    }

    void schedulePingSweep() {
        m_pingTimer->expires_after(m_options.pingInterval);
        m_pingTimer->async_wait([this](ErrorCode error) {
            if (error || m_stopping) {
                return;
            }
            // A stop may have cut the last round short.
            m_pingRound.clear();
            m_pingRound.reserve(m_connections.size());
            for (const auto& [id, entry] : m_connections) {
                m_pingRound.push_back(id);
            }
            const std::size_t slices = (m_pingRound.size() + kPingsPerSlice - 1) / kPingsPerSlice;
            m_pingSliceGap =
                slices > 1 ? std::chrono::duration_cast<std::chrono::microseconds>(m_options.pingInterval) /
                                 kSweepSpreadDivisor / static_cast<std::chrono::microseconds::rep>(slices)
                           : std::chrono::microseconds{0};
            pingSlice(0);
        });
    }

    // Connections may come and go between slices, so the round holds ids, looked up as it goes.
    void pingSlice(std::size_t from) {
        const std::size_t end = std::min(from + kPingsPerSlice, m_pingRound.size());
        for (std::size_t index = from; index < end; ++index) {
            const auto entry = m_connections.find(m_pingRound[index]);
            if (entry == m_connections.end()) {
                continue;
            }
            Connection& connection = *entry->second.connection;
            if (!connection.isOpen()) {
                continue;
            }
            if (connection.unansweredPings() >= kMissedPongLimit) {
                log("connection #" + std::to_string(connection.id()) + " missed " +
                    std::to_string(kMissedPongLimit) + " pongs");
                connection.abort();
            } else {
                connection.ping();
            }
        }
        if (end < m_pingRound.size()) {
            m_pingTimer->expires_after(m_pingSliceGap);
            m_pingTimer->async_wait([this, end](ErrorCode error) {
                if (!error && !m_stopping) {
                    pingSlice(end);
                }
            });
            return;
        }
        // Given back, so that idle desks do not carry the round's memory between sweeps.
        std::vector<ConnectionId>().swap(m_pingRound);
        schedulePingSweep();
    }

    void publishStatistics() {
        m_published.connections = m_connections.size();
        m_published.desksOnline = m_router ? m_router->onlineCount() : 0;
        m_published.sessions = m_router ? m_router->sessionCount() : 0;
        m_published.malformedFrames = m_router ? m_router->malformedFrames() : 0;
        m_published.droppedMessages = m_router ? m_router->droppedMessages() : 0;
    }

    void log(std::string_view line) const {
        if (!m_options.logEvents) {
            return;
        }
        const std::time_t now = std::time(nullptr);
        std::tm utc{};
        gmtime_r(&now, &utc);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &utc);
        std::fprintf(stderr, "%s kelvor-signal: %.*s\n", stamp, static_cast<int>(line.size()), line.data());
    }

    const ServerOptions m_options;
    const ConnectionLimits m_limits;
    std::mutex m_lifecycle;
    std::thread m_thread;
    std::atomic<std::uint16_t> m_port{0};
    Counters m_published;

    // Everything below is touched only on the server's thread while it runs.
    std::unique_ptr<asio::io_context> m_io;
    std::unique_ptr<asio::ssl::context> m_tls;
    std::unique_ptr<Tcp::acceptor> m_acceptor;
    std::unique_ptr<asio::steady_timer> m_pingTimer;
    std::unique_ptr<asio::steady_timer> m_ringTimer;
    std::unique_ptr<asio::steady_timer> m_retryTimer;
    std::unique_ptr<asio::steady_timer> m_shutdownTimer;
    std::unique_ptr<SignalRouter> m_router;
    std::unordered_map<ConnectionId, Entry> m_connections;
    std::unordered_map<asio::ip::address, std::size_t> m_connectionsPerAddress;
    // The connections the ping sweep under way still has to visit, and the pause between its slices.
    std::vector<ConnectionId> m_pingRound;
    std::chrono::microseconds m_pingSliceGap{0};
    ConnectionId m_nextConnectionId = 1;
    SignalRouter::TimePoint m_ringTimerDeadline{};
    bool m_ringTimerArmed = false;
    bool m_stopping = false;
};

SignalServer::SignalServer(ServerOptions options) : m_impl(std::make_unique<Impl>(std::move(options))) {}

SignalServer::~SignalServer() = default;

bool SignalServer::start(std::string* error) {
    return m_impl->start(error);
}

std::uint16_t SignalServer::port() const {
    return m_impl->port();
}

bool SignalServer::isRunning() const {
    return m_impl->isRunning();
}

void SignalServer::stop() {
    m_impl->stop();
}

ServerStatistics SignalServer::statistics() const {
    return m_impl->statistics();
}

const ServerOptions& SignalServer::options() const {
    return m_impl->options();
}

}  // namespace kelvor::signal
