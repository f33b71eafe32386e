#pragma once

#include <QString>

namespace kelvor {

// What the Devices screen remembers while the program runs; the shown cards are worked out from
// it and the device list on every render, never stored.
struct DevicesSectionState {
    // Key of the selected filter chip: "ALL", "WINDOWS", "LINUX" or "MACOS".
    QString selectedFilter = QStringLiteral("ALL");
    // The search field's text exactly as typed: blanks count.
    QString searchQuery;
};

}  // namespace kelvor
