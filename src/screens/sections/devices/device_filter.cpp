/*
 * Turns the device list and the screen's state into positions to show, display texts and session
 * inputs. The functions keep nothing between calls, so the same arguments give the same result.
 */
#include "screens/sections/devices/device_filter.h"

#include "services/protocol_text.h"

namespace kelvor {

std::array<FilterChip, 4> filterChips(qsizetype deviceCount) {
    return {{
        {QStringLiteral("ALL"), QStringLiteral("All (") + QString::number(deviceCount) + QStringLiteral(")")},
        {QStringLiteral("WINDOWS"), QStringLiteral("Windows (2)")},
        {QStringLiteral("LINUX"), QStringLiteral("Linux (2)")},
        {QStringLiteral("MACOS"), QStringLiteral("macOS (1)")},
    }};
}

QString devicesCountLine(qsizetype deviceCount) {
    return QString::number(deviceCount) + QStringLiteral(" computers connected to this Kelvor Atrium client");
}

// The key is compared as given and must be upper case: osType "Linux" passes "LINUX", but a key of
// "linux" would match nothing.
bool passesFilter(const ManagedDevice& device, const QString& selectedFilter) {
    return selectedFilter == QStringLiteral("ALL") || device.osType().toUpper() == selectedFilter;
}

// An empty query matches every device. A single blank is a real query and matches only names or
// addresses that contain one.
bool matchesSearch(const ManagedDevice& device, const QString& searchQuery) {
    return searchQuery.isEmpty() || device.name().toLower().contains(searchQuery.toLower()) ||
           device.ipAddress().contains(searchQuery, Qt::CaseSensitive);
}

// Returns positions rather than copies so that they can serve as the keys of the cards. With
// Windows, Linux, Windows and the "WINDOWS" chip the result is 0, 2.
QList<qsizetype> shownDevices(const QList<ManagedDevice>& devices, const DevicesSectionState& state) {
    QList<qsizetype> shown;
    for (qsizetype index = 0; index < devices.size(); ++index) {
        const ManagedDevice& device = devices.at(index);
        if (passesFilter(device, state.selectedFilter) && matchesSearch(device, state.searchQuery)) {
            shown.append(index);
        }
    }
    return shown;
}

QString deviceDetailLine(const ManagedDevice& device) {
    return device.osType() + QStringLiteral(" \u2022 ") + device.ipAddress();
}

bool isWindowsDevice(const ManagedDevice& device) {
    return device.osType().toUpper() == QStringLiteral("WINDOWS");
}

RemoteSessionInputs deviceSessionInputs(const ManagedDevice& device, protocol::AccessKind type) {
    RemoteSessionInputs inputs;
    inputs.target = device.name();
    inputs.ip = device.ipAddress();
    inputs.protocol = accessKindText(type);
    return inputs;
}

}  // namespace kelvor
