#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "desk_ownership.h"
#include "redis_address.h"

namespace kelvor::signal {

// What kelvor-signal --copy-bindings-to-redis exits with.
inline constexpr int kCopyDone = 0;
// The data file or Redis could not be read or written to the end; running it again is safe.
inline constexpr int kCopyFailed = 1;
// Everything else was copied; some IDs are bound to another key in Redis and were left alone.
inline constexpr int kCopyConflicts = 4;

struct BindingCopy {
    int exitCode = kCopyFailed;
    // The counts, one a line, and the IDs in conflict; or what went wrong.
    std::string report;
};

// Copies the bindings of a single node's data folder into the Redis of a cluster, so that its desks
// keep their IDs when it joins. Never overwrites a binding Redis holds for another key; an ID Redis
// holds for the same key keeps the later last seen. Idempotent. The node must be stopped: its file is
// locked while it runs. Bindings that would have expired by now are not copied.
BindingCopy copyBindingsToRedis(const std::filesystem::path& directory, const RedisAddress& redis,
                                std::chrono::days releaseAfter, WallTime now);

}  // namespace kelvor::signal
