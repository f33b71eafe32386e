/*
 * Checks the built-in list of saved devices, the search and sort applied to it, and the target
 * text chosen when a device is opened. Devices from the built-in list or from a small hand-made
 * one pass through shownSavedDevices, and the names that come out are compared in order with the
 * row's expectation. The functions take all their input as arguments, so the tests share no state
 * and can run in any order.
 */
#include "screens/sections/connect/saved_devices.h"

#include <QTest>

using kelvor::SavedDevice;
using kelvor::protocol::AccessKind;

namespace {

// The order is kept, so comparing the names checks both which devices are shown and how they are
// sorted.
QStringList namesOf(const QList<SavedDevice>& devices) {
    QStringList names;
    for (const SavedDevice& device : devices) {
        names << device.name;
    }
    return names;
}

// Fields not named here keep their defaults, so a test device matches a search only by what the
// test gave it.
SavedDevice device(const QString& name, const QString& ip, const QString& tag1 = {}) {
    return {.name = name, .ip = ip, .tag1 = tag1};
}

}  // namespace

class TestSavedDevices : public QObject {
    Q_OBJECT

private slots:
    void theFourDevices();
    void filterAndSort_data();
    void filterAndSort();
    void plainTextRules_data();
    void plainTextRules();
    void cardTargets_data();
    void cardTargets();
};

void TestSavedDevices::theFourDevices() {
    const QList<SavedDevice>& devices = kelvor::savedDevices();
    // This is the stored order, not a sorted one. The index used for the Ubuntu device below
    // relies on it.
    QCOMPARE(namesOf(devices), (QStringList{"Office-PC", "Dev-PC", "Ubuntu-Server", "Backup-Server"}));
    const SavedDevice& ubuntu = devices.at(2);
    QCOMPARE(ubuntu.statusText, QStringLiteral("10.0.0.15"));
    QCOMPARE(ubuntu.ip, QStringLiteral("10.0.0.15"));
    QCOMPARE(ubuntu.tag1, QStringLiteral("Ubuntu 22.04"));
    QCOMPARE(ubuntu.tag2, QStringLiteral("Production"));
    QCOMPARE(ubuntu.iconColor, QColor(0xE9, 0x54, 0x20));
    for (const SavedDevice& each : devices) {
        QVERIFY(each.isOnline);
    }
}

void TestSavedDevices::filterAndSort_data() {
    QTest::addColumn<QString>("searchQuery");
    QTest::addColumn<QString>("sortBy");
    QTest::addColumn<QStringList>("shown");

    QTest::newRow("no search, by name")
        << ""
        << "Name" << QStringList{"Backup-Server", "Dev-PC", "Office-PC", "Ubuntu-Server"};
    QTest::newRow("no search, by IP")
        << ""
        << "IP" << QStringList{"Ubuntu-Server", "Backup-Server", "Office-PC", "Dev-PC"};
    QTest::newRow("windows: first tag, any case") << "windows"
                                                  << "Name" << QStringList{"Dev-PC", "Office-PC"};
    QTest::newRow("SERVER: name, any case") << "SERVER"
                                            << "Name" << QStringList{"Backup-Server", "Ubuntu-Server"};
    // The search field does not affect the order: the two devices match by IP but are still listed
    // by name.
    QTest::newRow("192.168: IP") << "192.168"
                                 << "Name" << QStringList{"Dev-PC", "Office-PC"};
    QTest::newRow("production: second tag is not searched") << "production"
                                                            << "Name" << QStringList{};
    QTest::newRow("online: status is not searched") << "online"
                                                    << "Name" << QStringList{};
    // "c" is found in "Backup" and in "PC". Ubuntu-Server has it only in its second tag,
    // "Production", and therefore stays out.
    QTest::newRow("c: name or tag, then by IP")
        << "c"
        << "IP" << QStringList{"Backup-Server", "Office-PC", "Dev-PC"};
    QTest::newRow("UBUNTU 22: tag with blank") << "UBUNTU 22"
                                               << "IP" << QStringList{"Ubuntu-Server"};
    QTest::newRow("1.2: inside an IP") << "1.2"
                                       << "Name" << QStringList{"Dev-PC"};
    QTest::newRow("12: end of a tag") << "12"
                                      << "Name" << QStringList{"Backup-Server"};
    // The row above finds a tag that ends in "12". With the blank kept there is nothing after the
    // "12" to match it, so the list is empty; trimming the query would bring Backup-Server back.
    QTest::newRow("12 and a blank: the query is not trimmed") << "12 "
                                                              << "Name" << QStringList{};
}

void TestSavedDevices::filterAndSort() {
    QFETCH(QString, searchQuery);
    QFETCH(QString, sortBy);
    QTEST(namesOf(kelvor::shownSavedDevices(kelvor::savedDevices(), searchQuery, sortBy)), "shown");
}

void TestSavedDevices::plainTextRules_data() {
    QTest::addColumn<QString>("searchQuery");
    QTest::addColumn<QString>("sortBy");
    QTest::addColumn<QStringList>("shown");
    // Characters are compared by code, and "Z" (0x5A) comes before "a" (0x61). A sort that ignores
    // case would put "alpha" first.
    QTest::newRow("upper case sorts before lower") << ""
                                                   << "Name" << QStringList{"Beta", "Gamma", "Zeta", "alpha"};
    QTest::newRow("IPs as text, not numbers") << ""
                                              << "IP" << QStringList{"Gamma", "alpha", "Zeta", "Beta"};
    // The query is lowered for every field, but the IP is not: an upper-case IP cannot match.
    QTest::newRow("IP compared as it stands") << "FE80"
                                              << "Name" << QStringList{};
    // The query becomes "a::1" and equals the stored address of Beta. "FE80::1" does not contain
    // it.
    QTest::newRow("lower-case IP matches") << "A::1"
                                           << "Name" << QStringList{"Beta"};
}

void TestSavedDevices::plainTextRules() {
    QFETCH(QString, searchQuery);
    QFETCH(QString, sortBy);
    // The input order differs from both sorted results, so a sort that did nothing would fail
    // either row.
    const QList<SavedDevice> devices{device(QStringLiteral("alpha"), QStringLiteral("9.0.0.1")),
                                     device(QStringLiteral("Zeta"), QStringLiteral("FE80::1")),
                                     device(QStringLiteral("Gamma"), QStringLiteral("10.0.0.2")),
                                     device(QStringLiteral("Beta"), QStringLiteral("a::1"))};
    QTEST(namesOf(kelvor::shownSavedDevices(devices, searchQuery, sortBy)), "shown");
}

void TestSavedDevices::cardTargets_data() {
    QTest::addColumn<QString>("ip");
    // The access kind travels as a plain number and is cast back in the test: 0 is desktop, 1
    // terminal, 2 files. Reordering the enum would silently change what the rows mean.
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("target");
    QTest::newRow("desktop: the name") << "192.168.1.10" << 0 << "Office-PC";
    QTest::newRow("terminal: the IP") << "192.168.1.10" << 1 << "192.168.1.10";
    QTest::newRow("files: the IP") << "192.168.1.10" << 2 << "192.168.1.10";
    // An empty IP makes the target fall back to the name, so a terminal or file session still has
    // something to show.
    QTest::newRow("terminal without IP: the name") << "" << 1 << "Office-PC";
    QTest::newRow("files without IP: the name") << "" << 2 << "Office-PC";
}

void TestSavedDevices::cardTargets() {
    QFETCH(QString, ip);
    QFETCH(int, type);
    QTEST(kelvor::savedDeviceTarget(device(QStringLiteral("Office-PC"), ip), static_cast<AccessKind>(type)),
          "target");
}

QTEST_MAIN(TestSavedDevices)
#include "test_saved_devices.moc"
