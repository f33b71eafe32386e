/*
 * Keeps one process-wide factor, clamped at zero when set, and multiplies it into durations: 5 ms
 * at factor 0.5 rounds to 3.
 */
#include "theme/animation.h"

#include <algorithm>
#include <cmath>

namespace kelvor {

namespace {
double g_durationFactor = 1.0;
}  // namespace

double Animation::durationFactor() {
    return g_durationFactor;
}

void Animation::setDurationFactor(double factor) {
    g_durationFactor = std::max(0.0, factor);
}

int Animation::scaledMs(int nominalMs) {
    return static_cast<int>(std::lround(std::max(0, nominalMs) * g_durationFactor));
}

}  // namespace kelvor
