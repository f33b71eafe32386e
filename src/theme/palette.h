#pragma once

#include <QColor>

// Every colour of the program by the role it plays. Screens and painted widgets take their
// colours from here, never from literals of their own.
namespace kelvor::palette {

// Background of the main window and of the session dialog's frame.
inline constexpr QColor windowBackground{0x06, 0x0A, 0x14};
// The navigation column.
inline constexpr QColor navigationBackground{0x05, 0x08, 0x11};
// Cards, panels, dialog headers.
inline constexpr QColor surface{0x0B, 0x12, 0x20};
// Prompt dialogs and the live-session panel.
inline constexpr QColor raisedPanel{0x0F, 0x17, 0x2A};
// Body of the session dialog.
inline constexpr QColor sessionViewport{0x03, 0x07, 0x12};
// Card borders, dividers, the navigation column's right edge.
inline constexpr QColor border{0x15, 0x22, 0x38};
// Primary actions, the logo gradient's start.
inline constexpr QColor primaryBlue{0x00, 0x66, 0xFF};
// Background of the selected navigation entry.
inline constexpr QColor selectedEntry{0x0B, 0x4F, 0xB3};
// Highlights, Desk IDs, timers, the logo's edition line.
inline constexpr QColor accentCyan{0x00, 0xE5, 0xFF};
// Connected state, success messages.
inline constexpr QColor onlineGreen{0x00, 0xF0, 0x76};
// The Accept button of the incoming prompt.
inline constexpr QColor acceptGreen{0x10, 0xB9, 0x81};
// End Session and Cancel buttons, error icons.
inline constexpr QColor dangerRed{0xEF, 0x44, 0x44};
// Labels and unselected navigation entries.
inline constexpr QColor secondaryText{0x94, 0xA3, 0xB8};
// Explanations and sub-titles.
inline constexpr QColor mutedText{0x5A, 0x69, 0x80};
// Not-connected state, warning messages.
inline constexpr QColor connectingOrange{0xFF, 0x98, 0x00};
// The Decline button of the incoming prompt.
inline constexpr QColor declineRed{0xFF, 0x52, 0x52};
// A device card's system icon: the window of a Windows machine, the computer of any other.
inline constexpr QColor windowsDeviceIcon{0x00, 0xAD, 0xEF};
inline constexpr QColor otherDeviceIcon{0xE9, 0x54, 0x20};
// Folder icons, a favourite's star, the header of the terminal's disk table.
inline constexpr QColor amber{0xFF, 0xC1, 0x07};

// Modules of the QR codes, on white.
inline constexpr QColor qrModule{0x0F, 0x17, 0x2A};

// Theme colours outside the named roles.
inline constexpr QColor white{0xFF, 0xFF, 0xFF};
inline constexpr QColor black{0x00, 0x00, 0x00};
inline constexpr QColor error{0xCF, 0x66, 0x79};
inline constexpr QColor background{0x12, 0x12, 0x12};
// Backdrop behind modal panels: black at 60 % opacity.
inline constexpr QColor modalBackdrop{0x00, 0x00, 0x00, 0x99};

// A role's colour at the given opacity (0..1), for tints such as a pill's background.
inline QColor withOpacity(QColor colour, double opacity) {
    colour.setAlphaF(static_cast<float>(opacity));
    return colour;
}

}  // namespace kelvor::palette
