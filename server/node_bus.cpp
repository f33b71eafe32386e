/*
 * Turns router actions into Redis commands on one connection and listens for this node's messages
 * on another, handing replies and messages to the handlers. The state of both connections is
 * folded into one reachable flag, and each return to reachable opens a settling period. A node
 * found without a listener is reported down at once outside that period; within it, the node is
 * set aside and handed over for a recheck when the period ends.
 */
#include "node_bus.h"

#include <algorithm>
#include <limits>

#include "desk_leases.h"
#include "node_message.h"

namespace kelvor::signal {

namespace {

// The subscriber reads whole node messages, a relayed frame and all.
RedisConnection::Options subscriberOptions() {
    RedisConnection::Options options;
    options.limits.maxStringBytes = kMaxNodeMessageBytes;
    // Twice the string limit leaves room for the channel name and the rest of the reply beside a
    // message of full length; a larger default is kept.
    options.limits.maxTotalBytes = std::max(options.limits.maxTotalBytes, 2 * kMaxNodeMessageBytes);
    return options;
}

}  // namespace

const std::chrono::milliseconds NodeBus::kSettleTime =
    redisReconnectDelay(std::numeric_limits<unsigned>::max()) + RedisConnection::Options{}.connectTimeout;

NodeBus::NodeBus(boost::asio::io_context& io, const RedisAddress& address, std::string nodeId,
                 Handlers handlers, std::chrono::milliseconds settleTime)
    : m_nodeId(std::move(nodeId))
    , m_handlers(std::move(handlers))
    , m_commands(io, address)
    , m_subscriber(io, address, subscriberOptions())
    , m_settleTime(settleTime)
    , m_settleTimer(io) {}

std::string NodeBus::channelOf(std::string_view nodeId) {
    return "node:" + std::string(nodeId);
}

// The state callbacks and the subscription are in place before either connection starts, so the
// first change of state is not missed.
void NodeBus::start() {
    const auto changed = [this](RedisConnection::State, const std::string&) {
        stateChanged();
    };
    m_commands.onStateChange(changed);
    m_subscriber.onStateChange(changed);
    m_subscriber.subscribe(channelOf(m_nodeId),
                           [this](const std::string& payload) { m_handlers.message(payload); });
    m_commands.start();
    m_subscriber.start();
}

void NodeBus::carry(const RouterAction& action) {
    if (action.kind == RouterAction::Kind::Publish) {
        // PUBLISH answers with the number of clients that received the message, so 0 means that no
        // one is subscribed to the channel.
        m_commands.command({"PUBLISH", channelOf(action.node), *action.text},
                           [this, node = action.node](const RedisReply& reply) {
                               // A failure is Redis's, not the node's: the state change says so.
                               if (reply.number() == 0) {
                                   deaf(node);
                               }
                           });
    } else if (action.kind == RouterAction::Kind::Locate) {
        m_commands.command({"GET", DeskLeases::leaseKey(*action.text)},
                           [this, ticket = action.ticket](const RedisReply& reply) {
                               using Kind = NodeCalls::Whereabouts::Kind;
                               // A reply that is neither a string nor nil leaves this as
                               // constructed, so a failed lookup is not turned into Nowhere here.
                               NodeCalls::Whereabouts where;
                               // NodeCalls judges the name, as it would any node's.
                               if (const auto node = reply.string()) {
                                   where = {Kind::OnNode, std::string(*node)};
                               } else if (reply.kind == RedisReply::Kind::Nil) {
                                   where = {Kind::Nowhere, {}};
                               }
                               m_handlers.located(ticket, where);
                           });
    } else if (action.kind == RouterAction::Kind::CountCallRequest) {
        m_commands.command(action.words, [this, ticket = action.ticket](const RedisReply& reply) {
            m_handlers.counted(ticket, reply);
        });
    }
}

void NodeBus::command(std::vector<std::string> words, RedisConnection::ReplyHandler handler) {
    m_commands.command(std::move(words), std::move(handler));
}

void NodeBus::checkNodes(const std::vector<std::string>& nodes) {
    if (nodes.empty()) {
        return;
    }
    std::vector<std::string> words{"PUBSUB", "NUMSUB"};
    for (const std::string& node : nodes) {
        words.push_back(channelOf(node));
    }
    m_commands.command(std::move(words), [this, nodes](const RedisReply& reply) {
        // Channel and count by turns, in the order asked.
        if (reply.kind != RedisReply::Kind::Array || reply.elements.size() != 2 * nodes.size()) {
            // An error or a reply of another length tells nothing about the nodes, so none is
            // taken for deaf.
            return;
        }
        for (std::size_t index = 0; index < nodes.size(); ++index) {
            // For nodes a and b the reply may be node:a, 1, node:b, 0: index 1 reads element 3,
            // finds 0 and reports b.
            if (reply.elements[2 * index + 1].number() == 0) {
                deaf(nodes[index]);
            }
        }
    });
}

bool NodeBus::reachable() const {
    return m_commands.state() == RedisConnection::State::Up &&
           m_subscriber.state() == RedisConnection::State::Up;
}

// Runs for changes on either connection but passes on only a change of the combined state. When
// the commands connection comes up first, nothing is reported until the subscriber is up too.
void NodeBus::stateChanged() {
    if (reachable() != m_reachable) {
        m_reachable = reachable();
        if (m_reachable) {
            // Set before the handler runs, so that whatever the handler starts is already judged
            // by the new settling time.
            m_settledAt = std::chrono::steady_clock::now() + m_settleTime;
        }
        m_handlers.reachable(m_reachable);
    }
}

void NodeBus::deaf(const std::string& node) {
    if (std::chrono::steady_clock::now() >= m_settledAt) {
        m_handlers.nodeDown(node);
        return;
    }
    // A restarted Redis: the node may be about to subscribe again. Asked once more when it has had the
    // time; deaf then, it is gone.
    const bool armed = !m_unsettled.empty();
    // Nodes found deaf while settling share one timer, and the set merges repeats: with settling
    // over at second 10, nodes reported at seconds 4 and 7 are both rechecked at 10. If Redis
    // drops and returns in between, the timer keeps its earlier time; a node reported deaf again
    // after that recheck waits for the new one.
    m_unsettled.insert(node);
    if (armed) {
        return;
    }
    m_settleTimer.expires_at(m_settledAt);
    m_settleTimer.async_wait([this](boost::system::error_code error) {
        if (error) {
            // Destroying the timer ends the wait with an error, and returning here keeps the
            // callback off a bus that is gone.
            return;
        }
        // Emptied before the handlers run: a node reported deaf during a recheck then finds the
        // set empty and arms the timer anew, and the loop does not walk a set that is changing.
        const std::set<std::string> nodes = std::move(m_unsettled);
        m_unsettled.clear();
        for (const std::string& node : nodes) {
            m_handlers.recheck(node);
        }
    });
}

}  // namespace kelvor::signal
