#pragma once

#include <atomic>
#include <cstdint>

namespace kelvor::media {

// Which of the host's captured frames go on to the conversion and the encoder. A still screen
// would otherwise cost as much as a moving one; what it sends instead is a slow refresh, so that
// the viewer's picture and its measured age stay current.
class StillFrameGate {
public:
    // Under half the viewer's one-second measuring window, so that a still screen never reads as
    // none at all there.
    static constexpr std::int64_t kRefreshMicros = 500000;

    // A captured frame at `nowMicros` (a monotonic clock), the same as the last one passed or not.
    bool pass(bool isUnchanged, std::int64_t nowMicros);
    // The next frame passes whatever it holds, so that the encoder's key frame goes out at once.
    // Any thread.
    void requestKeyFrame() { m_isKeyFrameAsked = true; }

private:
    std::atomic<bool> m_isKeyFrameAsked{false};
    bool m_hasPassed = false;
    std::int64_t m_lastPassedMicros = 0;
};

}  // namespace kelvor::media
