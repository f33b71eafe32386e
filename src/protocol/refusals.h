#pragma once

#include <cstdint>
#include <string_view>

namespace kelvor::protocol {

// How the server turns a connection away, in the words the other side receives. The close reason
// a desk acts on, kDeskIdOwnedElsewhere, is with the messages.

// The body of the HTTP answer to a request that is no WebSocket upgrade, or not for the
// registration path.
inline constexpr std::string_view kNotWebSocketAnswer = "This server speaks WebSocket on /desktop.\n";
inline constexpr std::string_view kNotFoundAnswer = "Not found.\n";

// Close reasons of a registration the server refuses at the upgrade.
inline constexpr std::string_view kUnknownPath = "Unknown path";
inline constexpr std::string_view kMalformedQuery = "Malformed query";
inline constexpr std::string_view kDeskIdRequired = "deskId is required";
// Names the rule of DeskId::isDrawnForm.
inline constexpr std::string_view kInvalidDeskId = "deskId must be nine digits, the first not 0";

// Close reasons while a desk proves its Desk ID, and after.
inline constexpr std::string_view kExpectedProof = "expected proof";
inline constexpr std::string_view kInvalidProof = "invalid proof";
inline constexpr std::string_view kProofTimeout = "proof timeout";
// A proof of the first version, which names no server.
inline constexpr std::string_view kOutdatedProof = "outdated proof";
// A proof for a name this server does not answer to: the desk dialled another server.
inline constexpr std::string_view kProofForAnotherServer = "proof for another server";
inline constexpr std::string_view kUnexpectedProof = "unexpected proof";
inline constexpr std::string_view kReplacedByNewerConnection = "replaced by a newer connection";
// The close code that goes with it.
inline constexpr std::uint16_t kReplacedCode = 1000;

// Close reasons of the server's own making.
inline constexpr std::string_view kServerError = "Server error";
inline constexpr std::string_view kServerShuttingDown = "Server shutting down";
// No new Desk ID is bound for now: the source, or the server, has bound its hourly share, or the
// bindings cannot be stored. The desk keeps its ID and retries.
inline constexpr std::string_view kTryAgainLater = "try again later";
// Not 1013: Qt's WebSocket takes that for an invalid code and the desk would see 1002 instead.
inline constexpr std::uint16_t kTryAgainLaterCode = 4013;

}  // namespace kelvor::protocol
