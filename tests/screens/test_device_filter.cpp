/*
 * Checks the rules behind the devices list as plain functions: which devices a filter key and a
 * search text leave, how the count line and filter chips are worded, and what a card says about
 * its device. Each test slot makes one call per row and compares the result with that row's
 * expected column. Many rows use the same demo list, so their expected names rest on its four
 * devices and their order.
 */
#include "models/demo_machines.h"
#include "screens/sections/devices/device_filter.h"

#include <QTest>

using kelvor::DevicesSectionState;
using kelvor::ManagedDevice;

// Test columns are stored by Qt's meta-type system, so the list type is declared to it for use in
// addColumn and QFETCH.
Q_DECLARE_METATYPE(QList<ManagedDevice>)

namespace {

using kelvor::demo_machines::managedDevices;

// The demo list has no macOS device, so this supplies one. Its type is in mixed case on purpose,
// unlike the filter key "MACOS".
QList<ManagedDevice> oneMac() {
    return {{QStringLiteral("Studio-Mac"), QStringLiteral("macOS"), QStringLiteral("192.168.1.40")}};
}

QStringList shownNames(const QList<ManagedDevice>& devices, const DevicesSectionState& state) {
    QStringList names;
    // The filter returns positions in the list and not devices, so the same list must be used to
    // look up the names. Their order is kept as returned, which lets the rows check it.
    for (const qsizetype index : kelvor::shownDevices(devices, state)) {
        names << devices.at(index).name();
    }
    return names;
}

}  // namespace

class TestDeviceFilter : public QObject {
    Q_OBJECT

private slots:
    void shownDevicesFollowFilterAndSearch_data() {
        QTest::addColumn<QList<ManagedDevice>>("devices");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("shown");

        // Expected in list order, not sorted: Office-PC stands before Dev-PC.
        const QStringList all{"Office-PC", "Dev-PC", "Ubuntu-Server", "Backup-Server"};
        const QStringList servers{"Ubuntu-Server", "Backup-Server"};
        const QStringList pcs{"Office-PC", "Dev-PC"};
        QTest::newRow("All, list order") << managedDevices() << "ALL"
                                         << "" << all;
        QTest::newRow("Windows") << managedDevices() << "WINDOWS"
                                 << "" << pcs;
        QTest::newRow("Linux") << managedDevices() << "LINUX"
                               << "" << servers;
        QTest::newRow("macOS: none of the four") << managedDevices() << "MACOS"
                                                 << "" << QStringList();
        QTest::newRow("server") << managedDevices() << "ALL"
                                << "server" << servers;
        QTest::newRow("SeRvEr: name without regard to case") << managedDevices() << "ALL"
                                                             << "SeRvEr" << servers;
        QTest::newRow("10.0.0 in the address") << managedDevices() << "ALL"
                                               << "10.0.0" << servers;
        QTest::newRow("192.168.1.2 is Dev-PC only") << managedDevices() << "ALL"
                                                    << "192.168.1.2" << QStringList{"Dev-PC"};
        // Trimming would turn this into "pc" and show both PCs; the blank counts as part of the
        // text, and no name contains it.
        QTest::newRow("' pc' is not trimmed") << managedDevices() << "ALL"
                                              << " pc" << QStringList();
        QTest::newRow("'pc ' is not trimmed") << managedDevices() << "ALL"
                                              << "pc " << QStringList();
        QTest::newRow("a blank matches nothing here") << managedDevices() << "ALL"
                                                      << " " << QStringList();
        QTest::newRow("pc") << managedDevices() << "ALL"
                            << "pc" << pcs;
        // Filter and search must both hold: Windows leaves the two PCs and "server" the two
        // servers, so nothing is in both.
        QTest::newRow("Windows and server") << managedDevices() << "WINDOWS"
                                            << "server" << QStringList();
        QTest::newRow("Linux and backup") << managedDevices() << "LINUX"
                                          << "BACKUP" << QStringList{"Backup-Server"};
        QTest::newRow("Windows and .25") << managedDevices() << "WINDOWS"
                                         << ".25" << QStringList{"Dev-PC"};
        // A device's type is matched without regard to case: the stored "macOS" counts under the
        // key "MACOS".
        QTest::newRow("macOS in mixed case counts as MACOS") << oneMac() << "MACOS"
                                                             << "" << QStringList{"Studio-Mac"};
        QTest::newRow("mixed-case macOS under All") << oneMac() << "ALL"
                                                    << "" << QStringList{"Studio-Mac"};
        QTest::newRow("mixed-case macOS is not Windows") << oneMac() << "WINDOWS"
                                                         << "" << QStringList();
        // The key itself is taken exactly: "Windows" is not "WINDOWS", and an unknown key gives an
        // empty list and does not fall back to all devices.
        QTest::newRow("an unknown key shows nothing") << managedDevices() << "Windows"
                                                      << "" << QStringList();
        QTest::newRow("empty list") << QList<ManagedDevice>() << "ALL"
                                    << "" << QStringList();
    }

    void shownDevicesFollowFilterAndSearch() {
        QFETCH(QList<ManagedDevice>, devices);
        QFETCH(QString, filter);
        QFETCH(QString, search);
        // Designated initializers must follow the order in which the state declares its members.
        QTEST(shownNames(devices, {.selectedFilter = filter, .searchQuery = search}), "shown");
    }

    void addressIsSearchedExactly_data() {
        QTest::addColumn<QString>("ipAddress");
        QTest::addColumn<QString>("search");
        QTest::addColumn<bool>("matches");
        // Letters in an address are compared as typed; the name never matches these searches.
        QTest::newRow("same case") << "fe80::AB"
                                   << "AB" << true;
        QTest::newRow("other case") << "fe80::AB"
                                    << "ab" << false;
        QTest::newRow("blank inside") << "10.0.0.1"
                                      << "10.0. 0" << false;
    }

    void addressIsSearchedExactly() {
        QFETCH(QString, ipAddress);
        QFETCH(QString, search);
        const ManagedDevice device(QStringLiteral("Rack"), QStringLiteral("LINUX"), ipAddress);
        QTEST(kelvor::matchesSearch(device, search), "matches");
    }

    void countsAreTheListLength_data() {
        QTest::addColumn<QList<ManagedDevice>>("devices");
        QTest::addColumn<QString>("countLine");
        QTest::addColumn<QStringList>("chips");
        // Chips are listed as key and label in turn. With four devices the count appears in the
        // line above the list and in the "All" label.
        QTest::newRow("four seeded") << managedDevices()
                                     << "4 computers connected to this Kelvor Atrium client"
                                     << QStringList{"ALL",   "All (4)",   "WINDOWS", "Windows (2)",
                                                    "LINUX", "Linux (2)", "MACOS",   "macOS (1)"};
        // The last three labels are fixed texts and do not follow the list.
        QTest::newRow("one mac") << oneMac() << "1 computers connected to this Kelvor Atrium client"
                                 << QStringList{"ALL",   "All (1)",   "WINDOWS", "Windows (2)",
                                                "LINUX", "Linux (2)", "MACOS",   "macOS (1)"};
        QTest::newRow("none") << QList<ManagedDevice>()
                              << "0 computers connected to this Kelvor Atrium client"
                              << QStringList{"ALL",   "All (0)",   "WINDOWS", "Windows (2)",
                                             "LINUX", "Linux (2)", "MACOS",   "macOS (1)"};
    }

    void countsAreTheListLength() {
        QFETCH(QList<ManagedDevice>, devices);
        QTEST(kelvor::devicesCountLine(devices.size()), "countLine");
        QStringList chips;
        // Flattening each chip into key and label lets one string list check the keys, the labels
        // and the order of the chips together.
        for (const kelvor::FilterChip& chip : kelvor::filterChips(devices.size())) {
            chips << chip.key << chip.label;
        }
        QTEST(chips, "chips");
    }

    void cardLineAndIcon_data() {
        QTest::addColumn<QString>("osType");
        QTest::addColumn<QString>("ipAddress");
        QTest::addColumn<QString>("detailLine");
        QTest::addColumn<bool>("windowsIcon");
        QTest::newRow("WINDOWS") << "WINDOWS"
                                 << "192.168.1.10"
                                 << "WINDOWS \u2022 192.168.1.10" << true;
        // The line prints the type as stored, while the choice of icon ignores case, so "Windows"
        // keeps its spelling and still gets the Windows icon.
        QTest::newRow("Windows shown as stored") << "Windows"
                                                 << "192.168.1.25"
                                                 << "Windows \u2022 192.168.1.25" << true;
        QTest::newRow("LINUX") << "LINUX"
                               << "10.0.0.15"
                               << "LINUX \u2022 10.0.0.15" << false;
        QTest::newRow("macOS") << "macOS"
                               << "192.168.1.40"
                               << "macOS \u2022 192.168.1.40" << false;
        // The whole type has to match; merely starting with "WINDOWS" is not enough for the icon.
        QTest::newRow("WINDOWS-SERVER is another system") << "WINDOWS-SERVER"
                                                          << "10.0.0.2"
                                                          << "WINDOWS-SERVER \u2022 10.0.0.2" << false;
        // An empty type leaves its place blank: the line still begins with the space and bullet
        // that separate it from the address.
        QTest::newRow("empty") << ""
                               << "10.0.0.3"
                               << " \u2022 10.0.0.3" << false;
    }

    void cardLineAndIcon() {
        QFETCH(QString, osType);
        QFETCH(QString, ipAddress);
        const ManagedDevice device(QStringLiteral("Any"), osType, ipAddress);
        QTEST(kelvor::deviceDetailLine(device), "detailLine");
        QTEST(kelvor::isWindowsDevice(device), "windowsIcon");
    }
};

QTEST_MAIN(TestDeviceFilter)
#include "test_device_filter.moc"
