#pragma once

#include <string_view>

namespace kelvor::protocol {

// The "type" of every message. The relayed ones (offer, answer, candidate, input, ready) are
// named through typeName(RelayedType).

// Desk to server.
inline constexpr std::string_view kProofType = "proof";
inline constexpr std::string_view kCallRequestType = "call-request";
// Also the server's answer to the caller.
inline constexpr std::string_view kCallAcceptedType = "call-accepted";
inline constexpr std::string_view kCallRejectedType = "call-rejected";
// Either way: a party hangs up, or the server tells the other party.
inline constexpr std::string_view kHangUpType = "hangup";

// Server to desk.
inline constexpr std::string_view kChallengeType = "challenge";
inline constexpr std::string_view kRegisteredType = "registered";
inline constexpr std::string_view kIncomingCallType = "incoming-call";
inline constexpr std::string_view kCallingType = "calling";
inline constexpr std::string_view kCallErrorType = "call-error";
inline constexpr std::string_view kPeerLeftType = "peer-left";

}  // namespace kelvor::protocol
