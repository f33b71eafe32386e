/*
 * Sockets come in through admit() and become connections in open(). What a connection reports goes
 * to the router, and the actions the router returns are carried out by apply(). In cluster mode
 * some actions become Redis commands on the node bus, whose replies arrive later and feed the
 * router through settle() or the leases through applyLeases(), which may yield further actions. A
 * desk waiting for its lease has its frames parked in m_awaitingLease until the reply decides.
 * finished() gives back what open() and the lease claim took, and after shutDown() the last one to
 * finish ends the run.
 */
#include "switchboard.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "desk_connection.h"
#include "node_message.h"
#include "protocol/refusals.h"

namespace kelvor::signal {

namespace asio = boost::asio;
using Tcp = asio::ip::tcp;
using ErrorCode = boost::system::error_code;

namespace {

constexpr std::uint16_t kGoingAway = 1001;
// How long a stop waits for clients to answer its close frames.
constexpr std::chrono::milliseconds kShutdownGrace{1000};
// A lease outlives two missed renewals.
constexpr int kLeaseRenewals = 3;
constexpr std::chrono::minutes kProxyRefusalLogInterval{1};
// A sweep's renewals go out in slices of this many, one every few milliseconds: all of a node's at
// once would hold the calls' commands behind them on the one connection for tens of milliseconds.
constexpr std::size_t kRenewalsPerSlice = 256;
constexpr std::chrono::milliseconds kRenewalSliceGap{10};

// Text for people to read: an IPv6 address gets no brackets, so 2001:db8::1 on port 443 becomes
// 2001:db8::1:443 and cannot be split back reliably.
std::string endpointText(const Tcp::endpoint& endpoint) {
    return endpoint.address().to_string() + ":" + std::to_string(endpoint.port());
}

}  // namespace

// The callbacks given to the heartbeat and the ring clock use members declared after those two,
// such as m_bus, so both are set going only in the body, when every member exists. Members are
// initialized in the order the header declares them, whatever the order here.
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
    , m_heartbeat(io, options.pingInterval, connections,
                  [this] {
                      // The heartbeat's beat also paces the cluster work, so leases come up for
                      // renewal at the ping interval, the same value startCluster() gives them as
                      // renewInterval.
                      if (m_bus) {
                          clusterSweep();
                      }
                  })
    , m_ringClock(io, m_router,
                  [this](const SignalRouter::Actions& actions) {
                      apply(actions);
                      publishStatistics();
                  })
    , m_shutdownTimer(io)
    , m_trustedProxies(options.trustedProxies)
    , m_renewalTimer(io) {
    if (options.redis) {
        startCluster(options);
    }
    m_heartbeat.start();
    m_router.start(SignalRouter::Clock::now());
    m_ringClock.rearm();
}

// A peer that has already gone makes the endpoint lookup fail; returning then destroys the socket,
// which closes it, before anything was counted or registered. Admission limits are applied in
// open(), so that behind a balancer they count the address from the PROXY header and not the
// balancer's.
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
    // Only a balancer of ours may say where a connection comes from.
    if (std::any_of(m_trustedProxies.begin(), m_trustedProxies.end(),
                    [&](const AddressRange& range) { return range.contains(remote.address()); })) {
        awaitProxyHeader(std::move(socket), remote, local);
        return;
    }
    open(std::move(socket), remote, local, endpointText(remote));
}

void Switchboard::awaitProxyHeader(Tcp::socket socket, const Tcp::endpoint& proxy,
                                   const Tcp::endpoint& local) {
    // The callback knows its reader by ticket alone. Capturing the shared pointer instead would
    // make the reader own itself through its own callback, and it would not be freed.
    const std::uint64_t ticket = m_nextProxyTicket++;
    auto reader = std::make_shared<ProxyHeaderReader>(
        std::move(socket), kProxyHeaderTimeout,
        [this, ticket, proxy, local](Tcp::socket relayed, const ProxyHeaderRead& read) {
            m_awaitingProxyHeader.erase(ticket);
            if (read.outcome != ProxyHeaderRead::Outcome::Complete) {
                refuseProxyHeader(proxy, read.reason);
                return;
            }
            // A LOCAL header (a health check) names nobody: the connection is the balancer's own.
            const ProxyHeader& header = read.header;
            const Tcp::endpoint source = header.source.value_or(proxy);
            open(std::move(relayed), source, header.destination.value_or(local),
                 endpointText(source) + (header.source ? " via " + endpointText(proxy) : ""));
        });
    // Stored before it is started, so that the callback finds its ticket to erase however early it
    // runs.
    m_awaitingProxyHeader.emplace(ticket, reader);
    reader->start();
}

void Switchboard::refuseProxyHeader(const Tcp::endpoint& proxy, std::string_view reason) {
    // Counted and published before the log interval is looked at, so the figure includes the
    // refusals that get no line.
    ++m_refusedProxyHeaders;
    publishStatistics();
    // A balancer that speaks no PROXY header refuses every connection: one line a minute says so.
    const auto now = SignalRouter::Clock::now();
    // Refusals at 0, 10, 20 and 65 seconds give two lines: the first at once, the next two are
    // only counted, and the fourth is logged with "(and 2 more since the last such line)". The
    // interval runs from the last line written, not from the last refusal.
    if (m_lastProxyRefusalLogged && now - *m_lastProxyRefusalLogged < kProxyRefusalLogInterval) {
        ++m_unloggedProxyRefusals;
        return;
    }
    std::string line = "connection from " + endpointText(proxy) + " refused: " + std::string(reason);
    if (m_unloggedProxyRefusals != 0) {
        line += " (and " + std::to_string(m_unloggedProxyRefusals) + " more since the last such line)";
    }
    m_log.write(line);
    m_lastProxyRefusalLogged = now;
    m_unloggedProxyRefusals = 0;
}

void Switchboard::open(Tcp::socket socket, const Tcp::endpoint& remote, const Tcp::endpoint& local,
                       const std::string& remoteText) {
    ErrorCode error;
    // A successful admit takes a slot for this address, which finished() gives back using the
    // address stored in the registry. Both must be the same address, or the per-address counts
    // drift.
    if (const auto refusal = m_admission.admit(remote.address())) {
        m_log.write("connection from " + remoteText + " refused: " + std::string(*refusal));
        return;
    }
    // Small signaling frames go out at once instead of waiting to be merged with later ones. A
    // failure is ignored, since it costs only latency.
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
    // Registered before it is started: upgraded() looks up the connection's addresses here, and
    // finished() does nothing for an id the registry does not hold.
    m_connections.add(connection, remote.address(), local);
    m_log.write("connection #" + std::to_string(id) + " from " + remoteText);
    connection->start();
    publishStatistics();
}

// m_stopping is set first because finished() and the renewal slices read it. Sockets still waiting
// for a PROXY header are not in the registry, so they are cancelled separately from the
// connections.
void Switchboard::shutDown() {
    m_stopping = true;
    for (const auto& [ticket, reader] : m_awaitingProxyHeader) {
        reader->cancel();
    }
    m_awaitingProxyHeader.clear();
    m_heartbeat.stop();
    m_ringClock.stop();
    m_renewalTimer.cancel();
    if (m_connections.empty()) {
        // Redis's connections would keep the loop running.
        if (m_bus) {
            m_io.stop();
        }
        return;
    }
    for (const ConnectionId id : m_connections.ids()) {
        m_connections.find(id)->close(kGoingAway, protocol::kServerShuttingDown);
    }
    // The upper bound on the wait. If the last connection finishes sooner, finished() cancels this
    // timer, the handler sees an error and does nothing, and the loop ends by running out of work
    // or, in cluster mode, by being stopped there.
    m_shutdownTimer.expires_after(kShutdownGrace);
    m_shutdownTimer.async_wait([this](ErrorCode error) {
        if (!error) {
            m_io.stop();
        }
    });
}

void Switchboard::upgraded(Connection& connection, const RegistrationRequest& request) {
    // The endpoint recorded by open(): behind a balancer, the destination its header gave,
    // otherwise the socket's own local end.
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

// A binary frame is not parsed: it only goes into the router's count of malformed frames, and the
// connection is not closed here.
void Switchboard::binaryReceived(Connection&) {
    m_router.dropMalformed();
    publishStatistics();
}

// Removing the registry entry makes this run once per connection: a second report finds no entry
// and returns, so the admission slot is not released twice.
void Switchboard::finished(Connection& connection, std::string_view why) {
    // Held until the end: the connection is inside its own member function.
    const std::optional<ConnectionRegistry::Entry> entry = m_connections.remove(connection.id());
    if (!entry) {
        return;
    }
    m_admission.release(entry->address);
    m_log.write("connection #" + std::to_string(connection.id()) + " closed: " + std::string(why));
    apply(m_router.disconnect(connection.id()));
    // Erased after the router's answers are applied, so frames they still address to this
    // connection while it awaits a lease are parked there and discarded with it.
    m_awaitingLease.erase(connection.id());
    if (const auto lease = m_leaseDesk.find(connection.id()); lease != m_leaseDesk.end()) {
        // The ID is moved out first, since erasing the entry destroys the string that release()
        // needs.
        const std::string deskId = std::move(lease->second);
        m_leaseDesk.erase(lease);
        applyLeases(m_leases->release(deskId, connection.id()));
    }
    publishStatistics();
    if (m_stopping && m_connections.empty()) {
        m_shutdownTimer.cancel();
        if (m_bus) {
            m_io.stop();
        }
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
                send(action.connection, action.text);
                break;
            case RouterAction::Kind::Close:
                // Frames parked for a desk that is being closed are dropped, not sent ahead of the
                // close. Should the lease be granted later, applyLeases() finds no entry and sends
                // nothing. The entry in m_leaseDesk stays, so that finished() still releases the
                // lease.
                m_awaitingLease.erase(action.connection);
                if (Connection* connection = m_connections.find(action.connection)) {
                    connection->close(action.closeCode, *action.text);
                }
                break;
            case RouterAction::Kind::Publish:
            case RouterAction::Kind::Locate:
            case RouterAction::Kind::CountCallRequest:
                // Only a router with a node name asks for these, and only in cluster mode has it one.
                if (m_bus) {
                    m_bus->carry(action);
                }
                break;
            case RouterAction::Kind::ClaimDesk:
                if (m_sharedBindings) {
                    claimShared(action.connection, *action.claim);
                }
                break;
            case RouterAction::Kind::StampSeen:
                if (m_sharedBindings) {
                    stampShared(action.claim);
                }
                break;
            case RouterAction::Kind::ClaimLease:
                if (m_leases) {
                    // The lookup alone creates an empty entry, and from then on send() parks this
                    // connection's frames. It must precede the claim and the later actions of the
                    // same list, or the desk would be sent frames before it holds its lease.
                    m_awaitingLease[action.connection];
                    m_leaseDesk[action.connection] = *action.text;
                    applyLeases(m_leases->claim(*action.text, action.connection, DeskLeases::Clock::now()));
                }
                break;
        }
    }
}

// Parked frames keep their order. A frame for a connection that is neither waiting nor registered
// is dropped silently, because the desk left before the answer came.
void Switchboard::send(ConnectionId id, const std::shared_ptr<const std::string>& frame) {
    if (const auto awaiting = m_awaitingLease.find(id); awaiting != m_awaitingLease.end()) {
        awaiting->second.frames.push_back(frame);
    } else if (Connection* connection = m_connections.find(id)) {
        connection->send(frame);
    }
}

void Switchboard::settle(const SignalRouter::Actions& actions) {
    apply(actions);
    m_ringClock.rearm();
    publishStatistics();
}

void Switchboard::startCluster(const ServerOptions& options) {
    m_nodeId = options.router.nodeId;
    m_sharedBindings = std::make_unique<SharedBindings>(SharedBindings::Options{
        .releaseAfter = options.releaseAfter,
        .newIdsPerSourcePerHour = options.router.newIdsPerAddressPerHour,
        .newIdsPerHour = options.router.newIdsPerHour,
    });
    // With the default ping interval of 20 seconds a lease lasts 60 seconds and is due for renewal
    // every 20.
    m_leases = std::make_unique<DeskLeases>(DeskLeases::Options{
        .nodeId = m_nodeId,
        .leaseTime = kLeaseRenewals * options.pingInterval,
        .renewInterval = options.pingInterval,
    });
    const auto now = [] {
        return SignalRouter::Clock::now();
    };
    NodeBus::Handlers handlers{
        .message = [this, now](const std::string& payload) { settle(m_router.fromNode(payload, now())); },
        .located =
            [this, now](std::uint64_t ticket, const NodeCalls::Whereabouts& where) {
                settle(m_router.located(ticket, where, now()));
            },
        .counted =
            [this, now](std::uint64_t ticket, const RedisReply& reply) {
                settle(m_router.callRequestCounted(ticket, reply, now()));
            },
        .nodeDown = [this, now](const std::string& node) { settle(m_router.nodeDown(node, now())); },
        .reachable =
            [this, redis = redisAddressText(*options.redis)](bool reachable) {
                m_log.write(
                    "Redis at " + redis +
                    (reachable ? " reachable" : " unreachable: new desks are refused until it is back"));
                // The order matters: the hold on releases and the failed stamps are queued before
                // the router learns that the cluster is back, so claims it then lets through come
                // after them. Leases are renewed last.
                if (reachable) {
                    sharedBindingsBack();
                }
                settle(m_router.setClusterReachable(reachable));
                if (reachable) {
                    applyLeases(m_leases->renewAll(DeskLeases::Clock::now()));
                }
            },
        .recheck = [this](const std::string& node) { settle(m_router.recheckNode(node)); },
    };
    // Assigned before start(), since the handlers end in apply(), which skips cluster actions
    // while m_bus is null.
    m_bus = std::make_unique<NodeBus>(m_io, *options.redis, m_nodeId, std::move(handlers));
    m_log.write("cluster node " + m_nodeId + " on Redis at " + redisAddressText(*options.redis));
    m_bus->start();
}

void Switchboard::applyLeases(const DeskLeases::Actions& actions) {
    using Kind = DeskLeases::Action::Kind;
    for (const DeskLeases::Action& action : actions) {
        switch (action.kind) {
            case Kind::Command:
                // The ticket ties the reply to the request it answers. A reply may yield new
                // actions, among them further commands, so a lease can take several rounds through
                // here.
                m_bus->command(action.words, [this, ticket = action.ticket](const RedisReply& reply) {
                    applyLeases(m_leases->reply(ticket, reply, DeskLeases::Clock::now()));
                    publishStatistics();
                });
                break;
            case Kind::Registered:
                if (const auto awaiting = m_awaitingLease.find(action.connection);
                    awaiting != m_awaitingLease.end()) {
                    // The frames are taken out and the entry erased before sending: while the
                    // entry exists, send() would park each frame again instead of delivering it.
                    const std::vector<std::shared_ptr<const std::string>> frames =
                        std::move(awaiting->second.frames);
                    m_awaitingLease.erase(awaiting);
                    for (const auto& frame : frames) {
                        send(action.connection, frame);
                    }
                }
                break;
            case Kind::Refused:
                // The desk keeps its ID and tries again later; its binding stays.
                if (m_awaitingLease.erase(action.connection) != 0) {
                    if (Connection* connection = m_connections.find(action.connection)) {
                        connection->close(protocol::kTryAgainLaterCode,
                                          std::string(protocol::kTryAgainLater));
                    }
                    m_log.write("desk " + action.deskId + " refused on #" +
                                std::to_string(action.connection) + ": " + action.text);
                }
                break;
            case Kind::CloseDesk:
                m_awaitingLease.erase(action.connection);
                if (Connection* connection = m_connections.find(action.connection)) {
                    connection->close(protocol::kReplacedCode,
                                      std::string(protocol::kReplacedByNewerConnection));
                    m_log.write("desk " + action.deskId + " on #" + std::to_string(action.connection) + " " +
                                action.text);
                }
                break;
            case Kind::CloseElsewhere: {
                // The bus carries router actions, so the message is wrapped as one. The other node
                // gets it through its message handler, which passes it to that node's router.
                NodeMessage close;
                close.type = NodeMessage::Type::CloseDesk;
                close.from = m_nodeId;
                close.calleeDeskId = action.deskId;
                RouterActions publish;
                publishToNode(publish, action.node, encode(close));
                m_bus->carry(publish.front());
                break;
            }
            case Kind::Log:
                m_log.write(action.text);
                break;
        }
    }
}

void Switchboard::claimShared(ConnectionId connection, const DeskClaimRequest& claim) {
    m_bus->command(m_sharedBindings->claimCommand(claim),
                   [this, connection, deskId = claim.deskId](const RedisReply& reply) {
                       // A failed command is logged and still turned into a verdict, so the router
                       // gets an answer either way and the claim does not stay open. The desk may
                       // have disconnected by then, which is why only its id and a copy of the
                       // Desk ID are kept.
                       if (!reply.ok()) {
                           m_log.write("desk " + deskId + " on #" + std::to_string(connection) +
                                       " not claimed in Redis: " + reply.describe());
                       }
                       settle(m_router.claimed(connection, SharedBindings::verdictOf(reply)));
                   });
}

void Switchboard::stampShared(const std::shared_ptr<const DeskClaimRequest>& seen) {
    m_bus->command(m_sharedBindings->stampCommand(seen->deskId, seen->publicKey, seen->now),
                   [this, seen](const RedisReply& reply) {
                       // Replies may come in any order, so the times decide. If stamps of 10:00
                       // and 10:05 both fail, 10:05 is kept whichever reply is first. A later
                       // success for 10:05 removes it, while one for 10:00 leaves it waiting,
                       // because Redis would still lack the newer time.
                       const auto unsent = m_unsentStamps.find(seen->deskId);
                       if (!reply.ok()) {
                           if (unsent == m_unsentStamps.end() || unsent->second->now < seen->now) {
                               m_unsentStamps.insert_or_assign(seen->deskId, seen);
                           }
                       } else if (unsent != m_unsentStamps.end() && unsent->second->now <= seen->now) {
                           m_unsentStamps.erase(unsent);
                       }
                   });
}

void Switchboard::sharedBindingsBack() {
    m_bus->command(SharedBindings::holdReleasesCommand(DeskRegistry::kReleaseGrace),
                   [this](const RedisReply& reply) {
                       if (!reply.ok()) {
                           m_log.write("releases of Desk IDs not held in Redis: " + reply.describe());
                       }
                   });
    // The map is emptied before the stamps go out again, so one that fails once more is put into
    // the fresh map and not into the one this loop walks. The clear() is needed because a
    // moved-from map has no guaranteed content.
    auto unsent = std::move(m_unsentStamps);
    m_unsentStamps.clear();
    for (const auto& [deskId, seen] : unsent) {
        stampShared(seen);
    }
}

void Switchboard::clusterSweep() {
    // Only nodes that share a call with this one are checked.
    m_bus->checkNodes(m_router.nodesInCalls());
    renewLeaseSlice();
}

void Switchboard::renewLeaseSlice() {
    const DeskLeases::Actions renewals = m_leases->renewDue(DeskLeases::Clock::now(), kRenewalsPerSlice);
    const std::size_t sent = renewals.size();
    applyLeases(renewals);
    // A slice that is not full means nothing more is due. For 600 renewals the slices are 256, 256
    // and 88, spread over about 20 milliseconds; for exactly 512 a third, empty slice ends the
    // chain.
    if (sent < kRenewalsPerSlice || m_stopping) {
        return;
    }
    // Setting the expiry cancels a wait still pending, so a sweep that begins while the previous
    // one has slices left takes over its chain instead of running beside it.
    m_renewalTimer.expires_after(kRenewalSliceGap);
    m_renewalTimer.async_wait([this](boost::system::error_code error) {
        // m_stopping is checked as well because cancelling the timer does not recall a handler
        // that is already queued without an error.
        if (!error && !m_stopping) {
            renewLeaseSlice();
        }
    });
}

void Switchboard::publishStatistics() {
    // The figures are matched to fields by position, so their order must follow that of the
    // statistics type; two counts swapped would still compile.
    m_statistics.publish({m_connections.size(), m_router.onlineCount(), m_router.sessionCount(),
                          m_router.malformedFrames(), m_router.droppedMessages(),
                          m_router.malformedNodeMessages(), m_refusedProxyHeaders});
}

}  // namespace kelvor::signal
