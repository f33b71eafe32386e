#pragma once

#include "models/active_session.h"
#include "models/recording.h"

#include <QList>

namespace kelvor {

// What the Sessions screen holds while the program runs; the demonstration lists come from
// initialActiveSessions() and initialRecordings(), and nothing is stored.
struct SessionsSectionState {
    // 0 shows the active sessions, anything else the history and recordings.
    int selectedTab = 0;
    QList<ActiveSession> activeSessions;
    QList<Recording> recordings;
};

}  // namespace kelvor
