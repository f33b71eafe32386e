#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kelvor::signal {

// Text from a client made safe to forward and log: well-formed UTF-8 only, no control characters
// and no hidden characters (protocol/display_text.h), at most maxBytes bytes without cutting a
// character in two.
std::string sanitizedText(std::string_view text, std::size_t maxBytes);

}  // namespace kelvor::signal
