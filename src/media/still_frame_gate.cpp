#include "media/still_frame_gate.h"

namespace kelvor::media {

bool StillFrameGate::pass(bool isUnchanged, std::int64_t nowMicros) {
    const bool isKeyFrameAsked = m_isKeyFrameAsked.exchange(false);
    const bool isDue = !m_hasPassed || nowMicros - m_lastPassedMicros >= kRefreshMicros;
    if (isUnchanged && !isKeyFrameAsked && !isDue) {
        return false;
    }
    m_hasPassed = true;
    m_lastPassedMicros = nowMicros;
    return true;
}

}  // namespace kelvor::media
