#include "switchboard.h"

#include <memory>
#include <optional>
#include <string>

#include "desk_connection.h"
#include "protocol/refusals.h"

namespace kelvor::signal {

namespace asio = boost::asio;
using Tcp = asio::ip::tcp;
using ErrorCode = boost::system::error_code;

namespace {

constexpr std::uint16_t kGoingAway = 1001;
// How long a stop waits for clients to answer its close frames.
constexpr std::chrono::milliseconds kShutdownGrace{1000};

}  // namespace

Switchboard::Switchboard(asio::io_context& io, const ServerOptions& options, asio::ssl::context* tls,
                         ConnectionRegistry& connections, DeskOwnership& ownership,
                         PublishedStatistics& statistics, const EventLog& log)
    : m_io(io)
    , m_tls(tls)
    , m_connections(connections)
    , m_statistics(statistics)
    , m_log(log)
    , m_limits{.handshakeTimeout = options.handshakeTimeout,
               .maxFrameBytes = options.maxFrameBytes,
               .maxQueuedBytes = options.maxQueuedBytes}
    , m_router(options.router, ownership)
    , m_admission(options.maxConnections, options.maxPerAddress)
    , m_heartbeat(io, options.pingInterval, connections)
    , m_ringClock(io, m_router,
                  [this](const SignalRouter::Actions& actions) {
                      apply(actions);
                      publishStatistics();
                  })
    , m_shutdownTimer(io) {
    m_heartbeat.start();
    m_router.start(SignalRouter::Clock::now());
    m_ringClock.rearm();
}

void Switchboard::admit(Tcp::socket socket) {
    ErrorCode error;
    const Tcp::endpoint remote = socket.remote_endpoint(error);
    if (error) {
        return;
    }
    // Where the desk reached this server, which its proof must name.
    const Tcp::endpoint local = socket.local_endpoint(error);
    if (error) {
        return;
    }
    const std::string remoteText = remote.address().to_string() + ":" + std::to_string(remote.port());
    if (const auto refusal = m_admission.admit(remote.address())) {
        m_log.write("connection from " + remoteText + " refused: " + std::string(*refusal));
        return;
    }
    socket.set_option(Tcp::no_delay(true), error);
    const ConnectionId id = m_connections.nextId();
    std::shared_ptr<Connection> connection;
    if (m_tls != nullptr) {
        connection = std::make_shared<DeskConnection<TlsTransport>>(id, remoteText, *this, m_limits,
                                                                    std::move(socket), *m_tls);
    } else {
        connection = std::make_shared<DeskConnection<PlainTransport>>(id, remoteText, *this, m_limits,
                                                                      std::move(socket));
    }
    m_connections.add(connection, remote.address(), local);
    m_log.write("connection #" + std::to_string(id) + " from " + remoteText);
    connection->start();
    publishStatistics();
}

void Switchboard::shutDown() {
    m_stopping = true;
    m_heartbeat.stop();
    m_ringClock.stop();
    if (m_connections.empty()) {
        return;
    }
    for (const ConnectionId id : m_connections.ids()) {
        m_connections.find(id)->close(kGoingAway, protocol::kServerShuttingDown);
    }
    m_shutdownTimer.expires_after(kShutdownGrace);
    m_shutdownTimer.async_wait([this](ErrorCode error) {
        if (!error) {
            m_io.stop();
        }
    });
}

void Switchboard::upgraded(Connection& connection, const RegistrationRequest& request) {
    const Tcp::endpoint local = m_connections.localOf(connection.id());
    apply(m_router.challengeDesk(connection.id(), request,
                                 m_connections.addressOf(connection.id()).to_string(),
                                 {local.address().to_string(), local.port()}, SignalRouter::Clock::now()));
    m_ringClock.rearm();
    publishStatistics();
}

void Switchboard::textReceived(Connection& connection, std::string_view text) {
    apply(m_router.receive(connection.id(), text, SignalRouter::Clock::now()));
    m_ringClock.rearm();
    publishStatistics();
}

void Switchboard::binaryReceived(Connection&) {
    m_router.dropMalformed();
    publishStatistics();
}

void Switchboard::finished(Connection& connection, std::string_view why) {
    // Held until the end: the connection is inside its own member function.
    const std::optional<ConnectionRegistry::Entry> entry = m_connections.remove(connection.id());
    if (!entry) {
        return;
    }
    m_admission.release(entry->address);
    m_log.write("connection #" + std::to_string(connection.id()) + " closed: " + std::string(why));
    apply(m_router.disconnect(connection.id()));
    publishStatistics();
    if (m_stopping && m_connections.empty()) {
        m_shutdownTimer.cancel();
    }
}

void Switchboard::logLine(std::string_view line) {
    m_log.write(line);
}

void Switchboard::apply(const SignalRouter::Actions& actions) {
    for (const RouterAction& action : actions) {
        switch (action.kind) {
            case RouterAction::Kind::Log:
                m_log.write(*action.text);
                break;
            case RouterAction::Kind::Send:
                if (Connection* connection = m_connections.find(action.connection)) {
                    connection->send(action.text);
                }
                break;
            case RouterAction::Kind::Close:
                if (Connection* connection = m_connections.find(action.connection)) {
                    connection->close(action.closeCode, *action.text);
                }
                break;
            case RouterAction::Kind::Publish:
            case RouterAction::Kind::Locate:
                // Only a router with a node name asks for these, and this server runs as one node.
                break;
        }
    }
}

void Switchboard::publishStatistics() {
    m_statistics.publish({m_connections.size(), m_router.onlineCount(), m_router.sessionCount(),
                          m_router.malformedFrames(), m_router.droppedMessages()});
}

}  // namespace kelvor::signal
