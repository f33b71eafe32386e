#pragma once

#include <QString>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

namespace kelvor {

// What the viewer's live panel measured over the last second: how many pictures it painted and
// how old they were when painted (capture on the host to paint here).
class LiveStats {
public:
    static constexpr std::int64_t kWindowMs = 1000;
    // Beyond this a picture's age says more about the two desks' clocks than about the link.
    static constexpr int kMaxLatencyMs = 10000;

    // A picture painted at `nowMs` (a monotonic clock); its latency when known.
    void notePainted(std::int64_t nowMs, std::optional<int> latencyMs);
    // None before the first paint.
    std::optional<int> framesPerSecond(std::int64_t nowMs) const;
    // The mean over the last second of the pictures whose age was known.
    std::optional<int> latencyMs(std::int64_t nowMs) const;

private:
    struct Paint {
        std::int64_t atMs = 0;
        int latencyMs = -1;
    };
    // Far more than a second of paints at any rate a panel paints.
    std::array<Paint, 512> m_paints{};
    std::size_t m_next = 0;
    std::size_t m_count = 0;
    bool m_hasPainted = false;
};

// A picture's age from the host's capture stamp and the viewer's wall clock, both in microseconds
// since 1970; none when the stamp is missing or out of bounds (the other desk's clock is off, or
// it lies).
std::optional<int> captureLatencyMs(std::int64_t captureUnixMicros, std::int64_t nowUnixMicros);

// The panel's latency and frame-rate pill: the fixed figures until the first picture is painted.
QString liveStatsText(std::optional<int> latencyMs, std::optional<int> framesPerSecond, int fixedLatencyMs);

}  // namespace kelvor
