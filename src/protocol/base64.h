#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kelvor::protocol {

// Standard base64 with padding, as keys, nonces and signatures travel.
std::string toBase64(std::string_view bytes);
// Strict: only the standard alphabet, padded to a multiple of four, no blanks, and no stray bits
// in the last character; anything else reads as nullopt, so one value has one spelling.
std::optional<std::string> fromBase64(std::string_view text);
// As fromBase64, and exactly `length` bytes; a text of any other length is refused unread, so a
// huge one costs nothing.
std::optional<std::string> fromBase64OfLength(std::string_view text, std::size_t length);

}  // namespace kelvor::protocol
