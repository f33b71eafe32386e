#include "signal_server.h"

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <mutex>
#include <optional>
#include <thread>

#include "admission.h"
#include "connection_events.h"
#include "connection_limits.h"
#include "connection_registry.h"
#include "desk_connection.h"
#include "heartbeat.h"
#include "ring_clock.h"
#include "signal_router.h"
#include "tls_server_context.h"

namespace kelvor::signal {

namespace asio = boost::asio;
using Tcp = asio::ip::tcp;
using ErrorCode = boost::system::error_code;

namespace {

constexpr std::uint16_t kGoingAway = 1001;
constexpr std::chrono::milliseconds kAcceptRetryDelay{100};
// How long a stop waits for clients to answer its close frames.
constexpr std::chrono::milliseconds kShutdownGrace{1000};

}  // namespace

// The server's thread, its listening socket and accept loop, and the dispatch between the
// connections and the router. Limits, pings and ring time-outs are the parts it owns.
class SignalServer::Impl final : public ConnectionEvents {
public:
    Impl(ServerOptions options, EventLog log)
        : m_options(std::move(options))
        , m_limits{m_options.handshakeTimeout, m_options.maxFrameBytes, m_options.maxQueuedBytes}
        , m_log(m_options.logEvents ? std::move(log) : EventLog::silent()) {}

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
        m_admission.emplace(m_options.maxConnections, m_options.maxPerAddress);
        m_heartbeat = std::make_unique<Heartbeat>(*m_io, m_options.pingInterval, m_connections, m_log);
        m_ringClock =
            std::make_unique<RingClock>(*m_io, *m_router, [this](const SignalRouter::Actions& actions) {
                apply(actions);
                publishStatistics();
            });
        m_retryTimer = std::make_unique<asio::steady_timer>(*m_io);
        m_shutdownTimer = std::make_unique<asio::steady_timer>(*m_io);
        m_stopping = false;
        accept();
        m_heartbeat->start();
        m_log.write("listening on " + m_options.listenAddress + ":" + std::to_string(m_port.load()) +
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
        m_admission.reset();
        m_acceptor.reset();
        m_heartbeat.reset();
        m_ringClock.reset();
        m_retryTimer.reset();
        m_shutdownTimer.reset();
        m_io.reset();
        m_tls.reset();
        m_router.reset();
        m_port = 0;
        publishStatistics();
        m_log.write("stopped");
    }

    std::uint16_t port() const { return m_port; }
    bool isRunning() const { return m_port != 0; }
    const ServerOptions& options() const { return m_options; }
    ServerStatistics statistics() const { return m_statistics.read(); }

    void registered(Connection& connection, const RegistrationRequest& request) override {
        apply(m_router->registerDesk(connection.id(), request));
        publishStatistics();
    }

    void textReceived(Connection& connection, std::string_view text) override {
        apply(m_router->receive(connection.id(), text, SignalRouter::Clock::now()));
        m_ringClock->rearm();
        publishStatistics();
    }

    void binaryReceived(Connection&) override {
        m_router->dropMalformed();
        publishStatistics();
    }

    void finished(Connection& connection, std::string_view why) override {
        // Held until the end: the connection is inside its own member function.
        const std::optional<ConnectionRegistry::Entry> entry = m_connections.remove(connection.id());
        if (!entry) {
            return;
        }
        m_admission->release(entry->address);
        m_log.write("connection #" + std::to_string(connection.id()) + " closed: " + std::string(why));
        apply(m_router->disconnect(connection.id()));
        publishStatistics();
        if (m_stopping && m_connections.empty()) {
            m_shutdownTimer->cancel();
        }
    }

    void logLine(std::string_view line) override { m_log.write(line); }

private:
    bool listen(std::string& failure) {
        m_io = std::make_unique<asio::io_context>(1);
        if (m_options.tlsCertificateFile.empty() != m_options.tlsKeyFile.empty()) {
            failure = "a TLS certificate and a TLS key go together";
            return false;
        }
        if (!m_options.tlsCertificateFile.empty()) {
            m_tls = makeTlsServerContext(m_options.tlsCertificateFile, m_options.tlsKeyFile, failure);
            if (!m_tls) {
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
                m_log.write(std::string("internal error: ") + exception.what());
            }
        }
    }

    void beginShutdown() {
        m_stopping = true;
        ErrorCode ignored;
        m_acceptor->close(ignored);
        m_heartbeat->stop();
        m_ringClock->stop();
        m_retryTimer->cancel();
        if (m_connections.empty()) {
            return;
        }
        for (const ConnectionId id : m_connections.ids()) {
            m_connections.find(id)->close(kGoingAway, "Server shutting down");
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
            m_log.write("accept failed: " + error.message());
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
        if (const auto refusal = m_admission->admit(remote.address())) {
            m_log.write("connection from " + remoteText + " refused: " + std::string(*refusal));
            return;
        }
        socket.set_option(Tcp::no_delay(true), error);
        const ConnectionId id = m_connections.nextId();
        std::shared_ptr<Connection> connection;
        if (m_tls) {
            connection = std::make_shared<DeskConnection<TlsTransport>>(id, remoteText, *this, m_limits,
                                                                        std::move(socket), *m_tls);
        } else {
            connection = std::make_shared<DeskConnection<PlainTransport>>(id, remoteText, *this, m_limits,
                                                                          std::move(socket));
        }
        m_connections.add(connection, remote.address());
        m_log.write("connection #" + std::to_string(id) + " from " + remoteText);
        connection->start();
        publishStatistics();
    }

    void apply(const SignalRouter::Actions& actions) {
        for (const RouterAction& action : actions) {
            if (action.kind == RouterAction::Kind::Log) {
                m_log.write(*action.text);
                continue;
            }
            Connection* connection = m_connections.find(action.connection);
            if (connection == nullptr) {
                continue;
            }
            if (action.kind == RouterAction::Kind::Send) {
                connection->send(action.text);
            } else {
                connection->close(action.closeCode, *action.text);
            }
        }
    }

    void publishStatistics() {
        m_statistics.publish({m_connections.size(), m_router ? m_router->onlineCount() : 0,
                              m_router ? m_router->sessionCount() : 0,
                              m_router ? m_router->malformedFrames() : 0,
                              m_router ? m_router->droppedMessages() : 0});
    }

    const ServerOptions m_options;
    const ConnectionLimits m_limits;
    const EventLog m_log;
    std::mutex m_lifecycle;
    std::thread m_thread;
    std::atomic<std::uint16_t> m_port{0};
    PublishedStatistics m_statistics;

    // Everything below is touched only on the server's thread while it runs.
    std::unique_ptr<asio::io_context> m_io;
    std::unique_ptr<asio::ssl::context> m_tls;
    std::unique_ptr<Tcp::acceptor> m_acceptor;
    std::unique_ptr<asio::steady_timer> m_retryTimer;
    std::unique_ptr<asio::steady_timer> m_shutdownTimer;
    std::unique_ptr<SignalRouter> m_router;
    ConnectionRegistry m_connections;
    std::optional<Admission> m_admission;
    std::unique_ptr<Heartbeat> m_heartbeat;
    std::unique_ptr<RingClock> m_ringClock;
    bool m_stopping = false;
};

SignalServer::SignalServer(ServerOptions options, EventLog log)
    : m_impl(std::make_unique<Impl>(std::move(options), std::move(log))) {}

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
