#pragma once

#include <cstddef>
#include <string_view>

namespace kelvor::signal {

// Longest node name: it is stored in every lease and names the node's channel.
inline constexpr std::size_t kMaxNodeIdLength = 64;

// 1 to kMaxNodeIdLength of A-Z, a-z, 0-9, '.', '_', ':' and '-'.
bool isNodeId(std::string_view text);

}  // namespace kelvor::signal
