#pragma once

#include "protocol/access_kind.h"
#include "protocol/desk_id.h"
#include "protocol/desk_proof.h"
#include "protocol/overloaded.h"

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace kelvor::protocol {

// What a missing or empty member stands for. Both sides fill them in, so they live here once.
inline constexpr std::string_view kDefaultDeviceName = "Remote Device";
inline constexpr std::string_view kDefaultProtocol = wireText(AccessKind::RemoteDesktop);
inline constexpr std::string_view kDefaultRejectReason = "Declined by remote user";
inline constexpr std::string_view kDefaultCallError = "Call error occurred";
// The server's close reason for a desk whose Desk ID another key owns; on it, the desk draws a
// new ID unless it has reason to doubt it. Both sides match it exactly.
inline constexpr std::string_view kDeskIdOwnedElsewhere = "desk id owned by another device";

// Negotiation and input messages pass the server untouched, in the text their sender wrote.
enum class RelayedType { Offer, Answer, Candidate, Input, Ready };

struct Relayed {
    RelayedType type = RelayedType::Offer;
    // Empty when the frame carries none; the server refuses such a frame.
    std::string sessionId;
    std::string text;
};

// Objects without a type, and types that this side does not handle: valid, no action.
struct Ignored {};

// A frame that must be dropped and logged.
struct DecodeError {
    std::string description;
};

// Desk to server.

// proof: the answer to the challenge, raw bytes of kPublicKeyBytes and kSignatureBytes (base64 on
// the wire); the signature is over proofMessage(the server, the registered Desk ID, the nonce).
// Without a server it is a proof of the first version ("version" missing or 1), which servers
// refuse; the desk sends version 2 with the "host" and "port" it dialled.
struct Proof {
    std::string publicKey;
    std::string signature;
    std::optional<DialledServer> server;
};

// call-request. The server names the caller after the connection's registration, so it reads
// only the target and the protocol; the encoder sends both IDs compact.
struct CallRequest {
    DeskId targetDeskId;
    DeskId callerDeskId;
    std::string callerName;
    std::string protocol;
};

// call-accepted from the callee.
struct AcceptCall {
    std::string sessionId;
};

// call-rejected from the callee; an empty reason stands for the default.
struct RejectCall {
    std::string sessionId;
    std::string reason;
};

// hangup from either party, ringing or live.
struct HangUp {
    std::string sessionId;
};

using DeskMessage =
    std::variant<Proof, CallRequest, AcceptCall, RejectCall, HangUp, Relayed, Ignored, DecodeError>;

// Server to desk, after the defaults for missing members are filled in.

// challenge: the server's first frame on every desk connection; a desk registers only once it
// has answered with a Proof. The nonce is kNonceBytes raw bytes (base64 on the wire).
struct Challenge {
    std::string nonce;
};

// registered: both values in their text form (a string as its characters, anything else as
// compact JSON, a missing member as null). The server sends the count as a JSON number.
struct Registered {
    DeskId deskId;
    std::string totalOnline;
};

// incoming-call. Desk IDs from the server travel as the server wrote them, spaces and all.
// peerPublicKey is the caller's key as the server checked its proof, kPublicKeyBytes raw bytes
// ("peerPublicKey", base64 on the wire); empty when the server sent none, or none of that form.
struct IncomingCall {
    std::string sessionId;
    DeskId callerDeskId;
    std::string callerName;
    std::string protocol;
    std::string peerPublicKey;
};

// calling
struct CallingStatus {
    std::string sessionId;
    DeskId targetDeskId;
    std::string targetName;
};

// call-accepted: the session id when the member is a string; the callee's key as for
// IncomingCall.
struct CallAccepted {
    std::optional<std::string> sessionId;
    std::string peerPublicKey;
};

// call-rejected: the session id when the member is a string.
struct CallRejected {
    std::optional<std::string> sessionId;
    std::string reason;
};

// call-error: the session id when the member is a string; none when the error answers a call request
// that never became a session.
struct CallError {
    std::string message;
    std::optional<std::string> sessionId;
};

// peer-left: the other party's connection is gone. The session id may be empty.
struct PeerLeft {
    std::string sessionId;
};

// hangup: the other party, or the server's ring clock, ended the call. The session id may be empty.
struct PeerHungUp {
    std::string sessionId;
};

using ServerMessage =
    std::variant<Challenge, Registered, IncomingCall, CallingStatus, CallAccepted, CallRejected, CallError,
                 PeerLeft, PeerHungUp, Relayed, Ignored, DecodeError>;

}  // namespace kelvor::protocol
