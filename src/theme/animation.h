#pragma once

namespace kelvor {

// The one switch for every animation of the program: each animated widget multiplies its
// durations by this factor. Tests set it to zero so that every animation ends at once.
class Animation {
public:
    static double durationFactor();
    // Negative factors are taken as zero.
    static void setDurationFactor(double factor);
    // A nominal duration scaled by the factor; zero means "jump to the end state".
    static int scaledMs(int nominalMs);
    static bool enabled() { return scaledMs(1000) > 0; }
};

}  // namespace kelvor
