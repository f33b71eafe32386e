#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kelvor::signal {

// Longest node name: it is stored in every lease and names the node's channel.
inline constexpr std::size_t kMaxNodeIdLength = 64;

// 1 to kMaxNodeIdLength of A-Z, a-z, 0-9, '.', '_', ':' and '-'.
bool isNodeId(std::string_view text);

// HOST:PORT as a node name: characters a name may not hold become '-', and a long host name is cut
// so that the port stays.
std::string defaultNodeId(std::string_view hostName, std::uint16_t port);

}  // namespace kelvor::signal
