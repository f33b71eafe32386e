#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "node_calls.h"
#include "redis_address.h"
#include "redis_connection.h"
#include "router_action.h"

namespace kelvor::signal {

// This node's end of the messages between cluster nodes, in Redis: it listens on its own channel,
// publishes the router's messages on other nodes' channels and looks up which node holds a desk's
// lease. Two connections, as a subscribed one takes no commands; every answer comes back through
// the handlers on the loop, as router events.
class NodeBus {
public:
    struct Handlers {
        // A message on this node's channel, for SignalRouter::fromNode.
        std::function<void(const std::string& payload)> message;
        std::function<void(std::uint64_t ticket, const NodeCalls::Whereabouts& where)> located;
        // Redis's reply to a CountCallRequest, for SignalRouter::callRequestCounted.
        std::function<void(std::uint64_t ticket, const RedisReply& reply)> counted;
        // Nobody listens on the node's channel any more.
        std::function<void(const std::string& node)> nodeDown;
        // Both connections up, or not.
        std::function<void(bool reachable)> reachable;
        // A node found deaf while Redis had just come back: its calls are to be checked with it again.
        std::function<void(const std::string& node)> recheck;
    };

    // After Redis comes back, the other nodes may still be waiting to reconnect, for at most their
    // longest retry delay and a connect time-out: a node deaf in that time is not yet taken for gone.
    static const std::chrono::milliseconds kSettleTime;

    NodeBus(boost::asio::io_context& io, const RedisAddress& address, std::string nodeId, Handlers handlers,
            std::chrono::milliseconds settleTime = kSettleTime);

    static std::string channelOf(std::string_view nodeId);

    void start();
    // Carries out a Publish, Locate or CountCallRequest action; any other kind is not the bus's and
    // is left alone.
    void carry(const RouterAction& action);
    // Any other command, on the commands connection (the desk leases').
    void command(std::vector<std::string> words, RedisConnection::ReplyHandler handler);
    // Asks Redis whether each node still listens on its channel; nodeDown for those that do not.
    void checkNodes(const std::vector<std::string>& nodes);
    bool reachable() const;

private:
    void stateChanged();
    // Nobody listened on the node's channel.
    void deaf(const std::string& node);

    const std::string m_nodeId;
    Handlers m_handlers;
    RedisConnection m_commands;
    RedisConnection m_subscriber;
    bool m_reachable = false;
    const std::chrono::milliseconds m_settleTime;
    std::chrono::steady_clock::time_point m_settledAt;
    std::set<std::string> m_unsettled;
    boost::asio::steady_timer m_settleTimer;
};

}  // namespace kelvor::signal
