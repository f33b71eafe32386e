#pragma once

#include <cstddef>
#include <string>

#include "protocol/desk_proof.h"

namespace kelvor::bench {

// The Desk ID of the bench's desk number index.
inline std::string benchDeskId(std::size_t index) {
    return std::to_string(910000000ULL + index);
}

// A key derived from the Desk ID alone, so that a data folder filled ahead of a run holds the
// bindings the run's desks own. For benchmarks only: anyone can derive it.
inline protocol::DeskKey benchKeyOf(const std::string& deskId) {
    std::string seed = "kelvor bench desk " + deskId;
    seed.resize(protocol::kPrivateKeyBytes, '.');
    return *protocol::DeskKey::fromPrivateKey(seed);
}

}  // namespace kelvor::bench
