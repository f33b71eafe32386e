#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "connection_id.h"
#include "desk_ownership.h"

namespace kelvor::signal {

// What the router asks the network layer to do after an event.
struct RouterAction {
    enum class Kind {
        Send,
        Close,
        Log,
        // Cluster mode: publish `text` on the channel of `node`; if no node hears it, that node is
        // gone (SignalRouter::nodeDown).
        Publish,
        // Cluster mode: find out which node the desk `text` is on and answer SignalRouter::located
        // with `ticket`.
        Locate,
        // Cluster mode: the desk `text` proved its key on `connection`; what is sent to it from
        // here on waits until it holds its presence lease. Without the lease it is closed.
        ClaimLease,
        // Cluster mode: decide `claim` in the shared bindings and answer SignalRouter::claimed for
        // `connection`.
        ClaimDesk,
        // Cluster mode: stamp the binding of `claim` as seen at its time, if its key still owns it.
        StampSeen,
        // Cluster mode: run `words` on Redis, the count of a call request's source, and answer
        // SignalRouter::callRequestCounted with `ticket` and the reply.
        CountCallRequest,
    };
    Kind kind = Kind::Log;
    ConnectionId connection = 0;
    // The frame to send, the close reason, the log line, the payload or the Desk ID. Shared so that
    // a frame fanned out or queued is never copied.
    std::shared_ptr<const std::string> text;
    std::uint16_t closeCode = 0;
    std::string node;
    std::uint64_t ticket = 0;
    std::shared_ptr<const DeskClaimRequest> claim;
    std::vector<std::string> words;
};

// The answer to one event, carried out in this order.
using RouterActions = std::vector<RouterAction>;

inline RouterAction routerAction(RouterAction::Kind kind, ConnectionId connection, std::string text) {
    RouterAction action;
    action.kind = kind;
    action.connection = connection;
    action.text = std::make_shared<const std::string>(std::move(text));
    return action;
}

inline void sendFrame(RouterActions& actions, ConnectionId connection, std::string frame) {
    actions.push_back(routerAction(RouterAction::Kind::Send, connection, std::move(frame)));
}

inline void closeConnection(RouterActions& actions, ConnectionId connection, std::uint16_t code,
                            std::string reason) {
    actions.push_back(routerAction(RouterAction::Kind::Close, connection, std::move(reason)));
    actions.back().closeCode = code;
}

inline void logLine(RouterActions& actions, std::string line) {
    actions.push_back(routerAction(RouterAction::Kind::Log, 0, std::move(line)));
}

inline void publishToNode(RouterActions& actions, std::string node, std::string payload) {
    actions.push_back(routerAction(RouterAction::Kind::Publish, 0, std::move(payload)));
    actions.back().node = std::move(node);
}

inline void claimLease(RouterActions& actions, ConnectionId connection, std::string deskId) {
    actions.push_back(routerAction(RouterAction::Kind::ClaimLease, connection, std::move(deskId)));
}

inline void claimDesk(RouterActions& actions, ConnectionId connection, DeskClaimRequest claim) {
    actions.push_back(routerAction(RouterAction::Kind::ClaimDesk, connection, claim.deskId));
    actions.back().claim = std::make_shared<const DeskClaimRequest>(std::move(claim));
}

inline void stampSeen(RouterActions& actions, DeskClaimRequest seen) {
    actions.push_back(routerAction(RouterAction::Kind::StampSeen, 0, seen.deskId));
    actions.back().claim = std::make_shared<const DeskClaimRequest>(std::move(seen));
}

inline void locateDesk(RouterActions& actions, std::string deskId, std::uint64_t ticket) {
    actions.push_back(routerAction(RouterAction::Kind::Locate, 0, std::move(deskId)));
    actions.back().ticket = ticket;
}

}  // namespace kelvor::signal
