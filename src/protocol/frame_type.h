#pragma once

#include <string>
#include <string_view>

namespace kelvor::protocol {

// The "type" of a frame that is a JSON object with a string type, empty for any other frame (with
// the decoders' limits of size and nesting). Tells a malformed message of an expected kind from a
// stray frame, where the decoder reports both as a DecodeError.
std::string frameType(std::string_view frame);

}  // namespace kelvor::protocol
