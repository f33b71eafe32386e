#pragma once

#include <QString>

namespace kelvor {

// Everything the Settings screen shows that is not read from the services on the spot.
struct SettingsSectionState {
    // The texts of the host and port fields, as typed.
    QString hostController;
    QString portController;
    // Held in memory only: every start begins with all three on.
    bool startAtLogin = true;
    bool keepInTray = true;
    bool preferDirectP2P = true;
    // From a press of "Save & Reconnect" until its delay has run.
    bool isReconnecting = false;
    // The latest connection report, or the service's flag before the first one.
    bool isConnected = false;
};

}  // namespace kelvor
