#pragma once

#include <QString>

namespace kelvor {

// Everything the Settings screen shows that is not read from the services on the spot.
struct SettingsSectionState {
    // The texts of the host and port fields, as typed.
    QString hostController;
    QString portController;
    // The relay fields as typed. The password field starts empty and is emptied on save: a stored
    // password is never shown back.
    QString stunController;
    QString turnController;
    QString turnUserController;
    QString turnPasswordController;
    bool hasTurnPassword = false;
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
