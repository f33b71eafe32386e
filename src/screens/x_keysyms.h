#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace kelvor {

// The X keysym a key of this desk makes on the other: the named keys by a table, text keys by
// their character, so that the host's own keyboard layout turns it back into a key. None for a
// key the table does not know.
std::optional<std::uint32_t> xKeysymFor(int qtKey, const QString& text);

}  // namespace kelvor
