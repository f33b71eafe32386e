#pragma once

#include "protocol/messages.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace kelvor::protocol {

// Objects and arrays nested deeper than this are refused before a document is built, so a hostile
// frame cannot exhaust the stack or memory of whatever walks the result.
inline constexpr int kMaxNestingDepth = 64;
// The server reads no larger frame; both decoders refuse one before parsing it.
inline constexpr std::size_t kMaxFrameBytes = 64 * 1024;
// Longest Desk ID or session id either decoder reads. A longer one is refused with its frame:
// cut, it would name another desk or session.
inline constexpr std::size_t kMaxIdBytes = 64;
// Longest name, reason, message, kind of access or count either decoder reads. A longer one is
// cut at a character boundary: it is only shown or logged, and the start of it still tells.
inline constexpr std::size_t kMaxTextBytes = 256;

// Encoders write compact JSON with the members in the order of the struct, "type" first, every
// value a string unless noted. Text that is not valid UTF-8 is written with U+FFFD in its place,
// so encoding never throws.

// A rejection with an empty reason sends the default, from either side.

// Desk to server. A call request sends both IDs compact, so "824 631 908" calls 824631908.
std::string encode(const Proof& message);
std::string encode(const CallRequest& message);
std::string encode(const AcceptCall& message);
std::string encode(const RejectCall& message);
std::string encode(const HangUp& message);

// Server to desk. "totalOnline" is a JSON number when the text is a count.
std::string encode(const Challenge& message);
std::string encode(const Registered& message);
std::string encode(const IncomingCall& message);
std::string encode(const CallingStatus& message);
// Without a session id the member is left out.
std::string encode(const CallAccepted& message);
std::string encode(const CallRejected& message);
std::string encode(const CallError& message);
std::string encode(const PeerLeft& message);
std::string encode(const PeerHungUp& message);

// Either direction: the text as its sender wrote it.
inline const std::string& encode(const Relayed& message) {
    return message.text;
}

// The "type" member of a relayed message.
std::string_view typeName(RelayedType type);

// The longest start of `text` of at most `maxBytes` bytes that ends on a UTF-8 character boundary.
std::string_view cutAtCharacter(std::string_view text, std::size_t maxBytes);

// A frame from a desk, as the server reads it. Never throws: a frame that is too large, not JSON,
// not an object, without a string "type", without a required string member, with an id longer
// than kMaxIdBytes, or with a key or signature that is not strict base64 of its exact length
// comes back as a DecodeError; longer texts are cut to kMaxTextBytes; optional
// members of another kind read as empty; unknown types are Ignored.
DeskMessage decodeDeskMessage(std::string_view frame);

// A frame from the server, as a desk reads it. Never throws: a frame that is too large, not JSON,
// not an object, has a non-string "type", a member of the wrong type, an id longer than
// kMaxIdBytes or a nonce that is not strict base64 of kNonceBytes comes back as a DecodeError (longer texts
// are cut to kMaxTextBytes), except the optional session id of the three answers to a call, which reads as
// absent unless it is a string; objects without a type and unknown types are Ignored.
ServerMessage decodeServerMessage(std::string_view frame);

}  // namespace kelvor::protocol
