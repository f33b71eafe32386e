/*
 * Turns the demonstration machines into a fixed device list and works out what a view needs from
 * it: the devices a search and sort leave, the columns that fit a width, and the target of a
 * connect action. The functions keep no state besides that list, which is built once.
 */
#include "screens/sections/connect/saved_devices.h"

#include "models/demo_machines.h"

#include <algorithm>

namespace kelvor {

namespace {
constexpr int kTwoColumnsMinimumWidth = 540;
constexpr int kFourColumnsMinimumWidth = 940;

// The isOnline member is not named here, so it keeps its default of true for each device.
SavedDevice savedDevice(const DemoMachine& machine, const QString& icon, const QString& statusText) {
    return {.name = machine.name,
            .icon = icon,
            .iconColor = machine.brandColour,
            .statusText = statusText,
            .ip = machine.ip,
            .tag1 = machine.system,
            .tag2 = machine.role};
}
}  // namespace

// Built on the first call and kept until the program ends, so references into the list stay valid
// between calls.
const QList<SavedDevice>& savedDevices() {
    // The Windows machines say they are online, the servers show their address.
    static const QList<SavedDevice> devices{
        savedDevice(demo_machines::officePc(), QStringLiteral("window"), QStringLiteral("Online")),
        savedDevice(demo_machines::devPc(), QStringLiteral("window"), QStringLiteral("Online")),
        savedDevice(demo_machines::ubuntuServer(), QStringLiteral("computer"),
                    demo_machines::ubuntuServer().ip),
        savedDevice(demo_machines::backupServer(), QStringLiteral("computer"),
                    demo_machines::backupServer().ip),
    };
    return devices;
}

QList<SavedDevice> shownSavedDevices(const QList<SavedDevice>& devices, const QString& searchQuery,
                                     const QString& sortBy) {
    QList<SavedDevice> shown;
    const QString query = searchQuery.toLower();
    for (const SavedDevice& device : devices) {
        // The IP is matched as it stands; the second tag and the status are not searched.
        if (query.isEmpty() || device.name.toLower().contains(query) || device.ip.contains(query) ||
            device.tag1.toLower().contains(query)) {
            // An empty query lets each device through.
            shown.append(device);
        }
    }
    // Any text other than exactly "IP" sorts by name.
    const bool byIp = sortBy == QLatin1String("IP");
    // QString's operator< compares UTF-16 code units: upper case before lower, "10." before "192.".
    std::stable_sort(shown.begin(), shown.end(), [byIp](const SavedDevice& left, const SavedDevice& right) {
        return byIp ? left.ip < right.ip : left.name < right.name;
    });
    return shown;
}

int savedDeviceColumns(int availableWidth) {
    // A width of 939 gives 2 columns and 940 gives 4; three never occur.
    if (availableWidth >= kFourColumnsMinimumWidth) {
        return 4;
    }
    return availableWidth >= kTwoColumnsMinimumWidth ? 2 : 1;
}

QString savedDeviceTarget(const SavedDevice& device, protocol::AccessKind type) {
    if (type == protocol::AccessKind::RemoteDesktop || device.ip.isEmpty()) {
        return device.name;
    }
    return device.ip;
}

}  // namespace kelvor
