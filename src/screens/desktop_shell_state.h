#pragma once

#include "models/managed_device.h"

#include <QList>

namespace kelvor {

// What the shell shows besides its sections: the selected entry, the devices it hands the
// Devices section and the latest connection report.
struct DesktopShellState {
    int selectedIndex = 0;
    QList<ManagedDevice> devices;
    // The latest report of the signaling client while the shell is shown, or its flag at start.
    bool isConnected = false;
    // The server said another device owns this desk's ID and the desk kept it; cleared by the next
    // connection that registers.
    bool deskIdDisputed = false;
    // Requests declined at once because kMaxOpenPrompts prompts were open; counted until the
    // last prompt closes.
    int declinedRequests = 0;
};

}  // namespace kelvor
