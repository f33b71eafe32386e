/*
 * Holds the fixed list of saved devices and works out how to present it: which devices to show and
 * in what order, how many columns fit, and which address a connection uses. The functions keep no
 * state between calls, and filtering works on a copy, so the shared list keeps its own order.
 */
#include "screens/sections/saved_devices.h"

#include <algorithm>

namespace kelvor {

namespace {
constexpr int kTwoColumnsMinimumWidth = 540;
constexpr int kFourColumnsMinimumWidth = 940;
}  // namespace

const QList<SavedDevice>& savedDevices() {
    // The icon colours are the systems' own brand colours, part of the data rather than the theme.
    static const QList<SavedDevice> devices{
        {.name = QStringLiteral("Office-PC"),
         .icon = QStringLiteral("window"),
         .iconColor = QColor(0x00, 0xAD, 0xEF),
         .statusText = QStringLiteral("Online"),
         .ip = QStringLiteral("192.168.1.10"),
         .tag1 = QStringLiteral("Windows 11"),
         .tag2 = QStringLiteral("Office")},
        {.name = QStringLiteral("Dev-PC"),
         .icon = QStringLiteral("window"),
         .iconColor = QColor(0x00, 0xAD, 0xEF),
         .statusText = QStringLiteral("Online"),
         .ip = QStringLiteral("192.168.1.25"),
         .tag1 = QStringLiteral("Windows 10"),
         .tag2 = QStringLiteral("Development")},
        {.name = QStringLiteral("Ubuntu-Server"),
         .icon = QStringLiteral("computer"),
         .iconColor = QColor(0xE9, 0x54, 0x20),
         .statusText = QStringLiteral("10.0.0.15"),
         .ip = QStringLiteral("10.0.0.15"),
         .tag1 = QStringLiteral("Ubuntu 22.04"),
         .tag2 = QStringLiteral("Production")},
        {.name = QStringLiteral("Backup-Server"),
         .icon = QStringLiteral("computer"),
         .iconColor = QColor(0xD7, 0x0A, 0x53),
         .statusText = QStringLiteral("10.0.0.30"),
         .ip = QStringLiteral("10.0.0.30"),
         .tag1 = QStringLiteral("Debian 12"),
         .tag2 = QStringLiteral("Backup")},
    };
    return devices;
}

// An empty query keeps each device. "10.0" finds Ubuntu-Server and Backup-Server by IP, while
// "debian" finds Backup-Server by its first tag. The query is not trimmed, so a blank in it must
// match too.
QList<SavedDevice> shownSavedDevices(const QList<SavedDevice>& devices, const QString& searchQuery,
                                     const QString& sortBy) {
    QList<SavedDevice> shown;
    const QString query = searchQuery.toLower();
    for (const SavedDevice& device : devices) {
        // The IP is matched as it stands; the second tag and the status are not searched.
        if (query.isEmpty() || device.name.toLower().contains(query) || device.ip.contains(query) ||
            device.tag1.toLower().contains(query)) {
            shown.append(device);
        }
    }
    // Any sortBy other than exactly "IP" sorts by name. Devices with equal keys keep their order
    // from the input list.
    const bool byIp = sortBy == QLatin1String("IP");
    // QString's operator< compares UTF-16 code units: upper case before lower, "10." before "192.".
    std::stable_sort(shown.begin(), shown.end(), [byIp](const SavedDevice& left, const SavedDevice& right) {
        return byIp ? left.ip < right.ip : left.name < right.name;
    });
    return shown;
}

// Goes from two columns straight to four: 539 gives 1, 540 and 939 give 2, and 940 gives 4.
int savedDeviceColumns(int availableWidth) {
    if (availableWidth >= kFourColumnsMinimumWidth) {
        return 4;
    }
    return availableWidth >= kTwoColumnsMinimumWidth ? 2 : 1;
}

// Remote desktop goes by device name; other access kinds use the IP and fall back to the name when
// the IP is empty.
QString savedDeviceTarget(const SavedDevice& device, protocol::AccessKind type) {
    if (type == protocol::AccessKind::RemoteDesktop || device.ip.isEmpty()) {
        return device.name;
    }
    return device.ip;
}

}  // namespace kelvor
