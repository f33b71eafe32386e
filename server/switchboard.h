#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "admission.h"
#include "connection_events.h"
#include "connection_limits.h"
#include "connection_registry.h"
#include "desk_leases.h"
#include "event_log.h"
#include "heartbeat.h"
#include "node_bus.h"
#include "proxy_header_reader.h"
#include "published_statistics.h"
#include "ring_clock.h"
#include "shared_bindings.h"
#include "signal_router.h"
#include "signal_server.h"

namespace kelvor::signal {

// Between the desks' connections and the router: admits each accepted socket as a connection,
// hands what the connections report to the router and carries out the router's answers. Lives for
// one run of the server, on its thread.
class Switchboard final : public ConnectionEvents {
public:
    // tls is null for plain ws. With options.redis set the switchboard is a cluster node named
    // options.router.nodeId. The registry outlives the run, so that connection ids go on counting.
    Switchboard(boost::asio::io_context& io, const ServerOptions& options, boost::asio::ssl::context* tls,
                ConnectionRegistry& connections, DeskOwnership& ownership, PublishedStatistics& statistics,
                const EventLog& log);

    // A socket the listener accepted.
    void admit(boost::asio::ip::tcp::socket socket);
    // Closes every connection, then stops the io_context once they are all gone or the grace time
    // is up.
    void shutDown();

    void upgraded(Connection& connection, const RegistrationRequest& request) override;
    void textReceived(Connection& connection, std::string_view text) override;
    void binaryReceived(Connection& connection) override;
    void finished(Connection& connection, std::string_view why) override;
    void logLine(std::string_view line) override;

private:
    // A connection from a trusted balancer: it is a desk's once its PROXY header is in.
    void awaitProxyHeader(boost::asio::ip::tcp::socket socket, const boost::asio::ip::tcp::endpoint& proxy,
                          const boost::asio::ip::tcp::endpoint& local);
    void refuseProxyHeader(const boost::asio::ip::tcp::endpoint& proxy, std::string_view reason);
    // A desk's connection from remote, which reached this server at local, if admitted.
    void open(boost::asio::ip::tcp::socket socket, const boost::asio::ip::tcp::endpoint& remote,
              const boost::asio::ip::tcp::endpoint& local, const std::string& remoteText);
    void apply(const SignalRouter::Actions& actions);
    void publishStatistics();
    // After a router event outside a desk's own: its answer, the ring deadlines and the figures.
    void settle(const SignalRouter::Actions& actions);
    void send(ConnectionId connection, const std::shared_ptr<const std::string>& frame);
    // Cluster mode.
    void startCluster(const ServerOptions& options);
    void applyLeases(const DeskLeases::Actions& actions);
    void claimShared(ConnectionId connection, const DeskClaimRequest& claim);
    void stampShared(const std::shared_ptr<const DeskClaimRequest>& seen);
    // Redis is reachable again (or for the first time): releases are held for the grace, and the
    // stamps that failed meanwhile go out again.
    void sharedBindingsBack();
    void clusterSweep();
    // One slice of the sweep's lease renewals, the next one after a pause while more are due.
    void renewLeaseSlice();

    // A desk that proved its key here but holds no lease yet: what it is sent meanwhile.
    struct AwaitingLease {
        std::vector<std::shared_ptr<const std::string>> frames;
    };

    boost::asio::io_context& m_io;
    boost::asio::ssl::context* m_tls;
    ConnectionRegistry& m_connections;
    PublishedStatistics& m_statistics;
    const EventLog& m_log;
    const ConnectionLimits m_limits;
    SignalRouter m_router;
    Admission m_admission;
    Heartbeat m_heartbeat;
    RingClock m_ringClock;
    boost::asio::steady_timer m_shutdownTimer;
    bool m_stopping = false;
    const std::vector<AddressRange> m_trustedProxies;
    std::unordered_map<std::uint64_t, std::shared_ptr<ProxyHeaderReader>> m_awaitingProxyHeader;
    std::uint64_t m_nextProxyTicket = 0;
    std::uint64_t m_refusedProxyHeaders = 0;
    std::optional<SignalRouter::Clock::time_point> m_lastProxyRefusalLogged;
    std::uint64_t m_unloggedProxyRefusals = 0;
    // Cluster mode only.
    std::string m_nodeId;
    std::unique_ptr<DeskLeases> m_leases;
    boost::asio::steady_timer m_renewalTimer;
    std::unique_ptr<SharedBindings> m_sharedBindings;
    // Stamps Redis did not take, by Desk ID: the latest of each, sent again when it is back.
    std::unordered_map<std::string, std::shared_ptr<const DeskClaimRequest>> m_unsentStamps;
    std::unique_ptr<NodeBus> m_bus;
    std::unordered_map<ConnectionId, AwaitingLease> m_awaitingLease;
    // Every desk that claimed a lease here, by connection, until it goes.
    std::unordered_map<ConnectionId, std::string> m_leaseDesk;
};

}  // namespace kelvor::signal
