#include "signal_server.h"

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/host_name.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <mutex>
#include <thread>

#include "binding_store.h"
#include "connection_registry.h"
#include "desk_listener.h"
#include "node_id.h"
#include "switchboard.h"
#include "tls_server_context.h"

namespace kelvor::signal {

namespace asio = boost::asio;

// The server's lifetime: the thread with its io_context, and what one run needs (the TLS context,
// the listener and the switchboard), made by start() and taken down by stop().
class SignalServer::Impl {
public:
    // m_log is chosen by m_options.logEvents, so m_options must stay declared before it: members
    // are initialised in declaration order, whatever the order written here.
    Impl(ServerOptions options, EventLog log)
        : m_options(std::move(options)), m_log(m_options.logEvents ? std::move(log) : EventLog::silent()) {}

    // Joins the thread first, since destroying a joinable std::thread ends the process.
    ~Impl() { stop(); }

    bool start(std::string* error) {
        std::lock_guard lock(m_lifecycle);
        if (m_thread.joinable()) {
            return true;
        }
        std::string failure;
        if (!listen(failure)) {
            m_listener.reset();
            m_tls.reset();
            m_io.reset();
            if (error != nullptr) {
                *error = failure;
            }
            return false;
        }
        // A node's default name holds the port it got, which may have been picked at random.
        m_runOptions = m_options;
        if (m_runOptions.redis && m_runOptions.router.nodeId.empty()) {
            boost::system::error_code ignored;
            m_runOptions.router.nodeId = defaultNodeId(asio::ip::host_name(ignored), m_port);
        }
        m_runOptions.router.sharedBindings = m_runOptions.redis.has_value();
        m_switchboard = std::make_unique<Switchboard>(*m_io, m_runOptions, m_tls.get(), m_connections,
                                                      *m_ownership, m_statistics, m_log);
        m_listener->start([this](asio::ip::tcp::socket socket) { m_switchboard->admit(std::move(socket)); });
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
        asio::post(*m_io, [this] {
            m_listener->close();
            m_switchboard->shutDown();
        });
        m_thread.join();
        // Connections go before the io_context, whose services their sockets still use.
        m_connections.clear();
        m_switchboard.reset();
        m_ownership->leaveAll(WallClock::now());
        m_listener.reset();
        m_io.reset();
        m_tls.reset();
        m_port = 0;
        m_statistics.publish({});
        m_log.write("stopped");
    }

    std::size_t closeBindings() {
        stop();
        std::lock_guard lock(m_lifecycle);
        const std::size_t lost = m_store != nullptr ? m_store->close() : 0;
        m_ownership.reset();
        m_store = nullptr;
        m_bindings.reset();
        return lost;
    }

    std::uint16_t port() const { return m_port; }
    bool isRunning() const { return m_port != 0; }
    const ServerOptions& options() const { return m_options; }
    ServerStatistics statistics() const { return m_statistics.read(); }

private:
    bool listen(std::string& failure) {
        // A failed opening leaves m_ownership null, so the next start tries again.
        if (!m_ownership && !openOwnership(failure)) {
            return false;
        }
        m_io = std::make_unique<asio::io_context>(1);
        // Both empty means plain ws and both set means TLS. A certificate without a key compares
        // false with true, so it is refused here.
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
        m_listener = std::make_unique<DeskListener>(*m_io, m_log);
        if (!m_listener->listen(m_options.listenAddress, m_options.port, failure)) {
            return false;
        }
        // Asked of the listener, because with option 0 the system picks the port.
        m_port = m_listener->port();
        return true;
    }

    // The bindings are opened at the first start, and kept until the server goes.
    bool openOwnership(std::string& failure) {
        if (m_options.redis) {
            // Never asked: a cluster's bindings are Redis's, and the data folder is left alone.
            m_bindings = std::make_unique<MemoryBindings>();
            m_log.write("desk bindings in Redis at " + redisAddressText(*m_options.redis));
        } else if (m_options.dataDirectory.empty()) {
            m_bindings = std::make_unique<MemoryBindings>();
        } else {
            std::unique_ptr<BindingStore> store = BindingStore::open(
                m_options.dataDirectory, failure, [this](std::string_view line) { m_log.write(line); });
            if (!store) {
                return false;
            }
            m_log.write("desk bindings in " +
                        (std::filesystem::path(m_options.dataDirectory) / BindingStore::kFileName).string());
            m_store = store.get();
            m_bindings = std::move(store);
        }
        m_ownership = std::make_unique<DeskOwnership>(*m_bindings, m_options.releaseAfter);
        return true;
    }

    void run() {
        // Nothing may throw out of a handler; should one, the loop goes on with the next.
        for (;;) {
            try {
                // A normal return ends the thread. After a throw the io_context can be run again
                // without a restart.
                m_io->run();
                return;
            } catch (const std::exception& exception) {
                m_log.write(std::string("internal error: ") + exception.what());
            }
        }
    }

    const ServerOptions m_options;
    // What this run goes by: the options with the node's name filled in.
    ServerOptions m_runOptions;
    const EventLog m_log;
    std::mutex m_lifecycle;
    std::thread m_thread;
    std::atomic<std::uint16_t> m_port{0};
    PublishedStatistics m_statistics;
    // Kept across runs; the bindings go last, writing what is queued.
    std::unique_ptr<Bindings> m_bindings;
    // The bindings when they are a file.
    BindingStore* m_store = nullptr;
    std::unique_ptr<DeskOwnership> m_ownership;

    // Everything below is touched only on the server's thread while it runs.
    std::unique_ptr<asio::io_context> m_io;
    std::unique_ptr<asio::ssl::context> m_tls;
    std::unique_ptr<DeskListener> m_listener;
    ConnectionRegistry m_connections;
    std::unique_ptr<Switchboard> m_switchboard;
};

SignalServer::SignalServer(ServerOptions options, EventLog log)
    : m_impl(std::make_unique<Impl>(std::move(options), std::move(log))) {}

SignalServer::~SignalServer() = default;

bool SignalServer::start(std::string* error) {
    return m_impl->start(error);
}

std::size_t SignalServer::closeBindings() {
    return m_impl->closeBindings();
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
