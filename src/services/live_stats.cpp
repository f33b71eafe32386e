#include "services/live_stats.h"

namespace kelvor {

void LiveStats::notePainted(std::int64_t nowMs, std::optional<int> latencyMs) {
    m_paints[m_next] = Paint{nowMs, latencyMs.value_or(-1)};
    m_next = (m_next + 1) % m_paints.size();
    m_count = std::min(m_count + 1, m_paints.size());
    m_hasPainted = true;
}

std::optional<int> LiveStats::framesPerSecond(std::int64_t nowMs) const {
    if (!m_hasPainted) {
        return std::nullopt;
    }
    int frames = 0;
    for (std::size_t i = 0; i < m_count; ++i) {
        const Paint& paint = m_paints[i];
        frames += paint.atMs > nowMs - kWindowMs && paint.atMs <= nowMs ? 1 : 0;
    }
    return frames;
}

std::optional<int> LiveStats::latencyMs(std::int64_t nowMs) const {
    std::int64_t total = 0;
    int known = 0;
    for (std::size_t i = 0; i < m_count; ++i) {
        const Paint& paint = m_paints[i];
        if (paint.latencyMs >= 0 && paint.atMs > nowMs - kWindowMs && paint.atMs <= nowMs) {
            total += paint.latencyMs;
            ++known;
        }
    }
    if (known == 0) {
        return std::nullopt;
    }
    return static_cast<int>((total + known / 2) / known);
}

std::optional<int> captureLatencyMs(std::int64_t captureUnixMicros, std::int64_t nowUnixMicros) {
    if (captureUnixMicros <= 0) {
        return std::nullopt;
    }
    const std::int64_t ageMicros = nowUnixMicros - captureUnixMicros;
    if (ageMicros < 0 || ageMicros > std::int64_t{LiveStats::kMaxLatencyMs} * 1000) {
        return std::nullopt;
    }
    return static_cast<int>((ageMicros + 500) / 1000);
}

QString liveStatsText(std::optional<int> latencyMs, std::optional<int> framesPerSecond, int fixedLatencyMs) {
    if (!framesPerSecond) {
        return QString::number(fixedLatencyMs) + QStringLiteral(" ms \u00B7 60 FPS");
    }
    const QString latency = latencyMs ? QString::number(*latencyMs) : QStringLiteral("\u2013");
    return latency + QStringLiteral(" ms \u00B7 ") + QString::number(*framesPerSecond) +
           QStringLiteral(" FPS");
}

}  // namespace kelvor
