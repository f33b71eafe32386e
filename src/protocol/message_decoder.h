#pragma once

#include "protocol/server_message.h"

#include <string_view>

namespace kelvor::protocol {

// Objects and arrays nested deeper than this are refused before a document is built, so a hostile
// frame cannot exhaust the stack or memory of whatever walks the result.
inline constexpr int kMaxNestingDepth = 64;

// Decodes one text frame from the server. Never throws: anything that is not JSON, not an object,
// has a non-string "type", or a member of the wrong type comes back as a DecodeError.
DecodedMessage decodeServerMessage(std::string_view text);

}  // namespace kelvor::protocol
