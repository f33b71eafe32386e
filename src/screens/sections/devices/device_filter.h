#pragma once

#include "models/managed_device.h"
#include "protocol/access_kind.h"
#include "screens/sections/devices/devices_section_state.h"
#include "services/remote_session_state.h"

#include <QList>
#include <QString>

#include <array>

namespace kelvor {

// The Devices screen's rules, without widgets: which devices are shown and the texts around them.

struct FilterChip {
    QString key;
    QString label;
};

// The four chips in order. Only the first counts the list; the other labels are fixed texts
// whose numbers do not follow it.
std::array<FilterChip, 4> filterChips(qsizetype deviceCount);

// The header's line under the title.
QString devicesCountLine(qsizetype deviceCount);

// The chip's test: "ALL" passes everything, else the upper-cased osType must equal the key.
bool passesFilter(const ManagedDevice& device, const QString& selectedFilter);
// The search's test, untrimmed: the name without regard to case, else the address exactly.
bool matchesSearch(const ManagedDevice& device, const QString& searchQuery);
// Positions in `devices` of those that pass both tests, in list order.
QList<qsizetype> shownDevices(const QList<ManagedDevice>& devices, const DevicesSectionState& state);

// A card's second line: osType as stored, a bullet, the address.
QString deviceDetailLine(const ManagedDevice& device);
// Windows machines carry the window icon; every other system the computer icon.
bool isWindowsDevice(const ManagedDevice& device);

// What a card's button opens: an outgoing call to the device's address.
RemoteSessionInputs deviceSessionInputs(const ManagedDevice& device, protocol::AccessKind type);

}  // namespace kelvor
