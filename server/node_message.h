#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/message_codec.h"

namespace kelvor::signal {

// A relayed desk frame travels escaped inside the message, which at most doubles it; the rest is
// a few short members.
inline constexpr std::size_t kMaxNodeMessageBytes = 2 * protocol::kMaxFrameBytes + 4096;

// What one node tells another about a call between their desks, or about a desk that moved. Every
// message names its sender; those about a call name the session, whose id the caller's node drew.
struct NodeMessage {
    enum class Type {
        // Caller's node to callee's node: ring the callee.
        Call,
        // Callee's node to caller's: the callee's prompt is up; `name` is the callee's.
        Ringing,
        // Callee's node to caller's: the call does not ring; `text` says why.
        Refused,
        Accepted,
        // `text` is the reason, empty for the default.
        Rejected,
        HangUp,
        // The sender's party went offline.
        Left,
        // `text` is the party's frame, byte for byte.
        Relay,
        // After Redis was unreachable, when messages may have been lost: is the session still
        // there? Answered with Left when it is not.
        Check,
        // The desk `calleeDeskId` registered on the sender: close its connection here. Carries no
        // session.
        CloseDesk,
    };
    Type type = Type::Call;
    std::string from;
    std::string sessionId;
    // Of Call.
    std::string callerDeskId;
    std::string calleeDeskId;
    std::string protocol;
    // The caller's source key, for the callee's per-source allowance.
    std::string source;
    std::string name;
    std::string text;
    // Of Call, the caller's key; of Accepted, the callee's: as its node checked the desk's proof,
    // kPublicKeyBytes raw bytes ("publicKey", base64). Empty when the sender vouched for none.
    std::string publicKey;
};

std::string encode(const NodeMessage& message);

// Nothing for a payload that is too large, not a JSON object, of an unknown type, from a name that
// is no node's, or whose members are missing, of the wrong kind or out of bounds: session ids and
// Desk IDs as the router makes them, a kind of access desks offer, a relayed frame that is a desk's
// relayed message for the same session, a key that is base64 of kPublicKeyBytes when there is
// one. Names and reasons are cleaned as a desk's are.
std::optional<NodeMessage> decodeNodeMessage(std::string_view payload);

}  // namespace kelvor::signal
