#include "services/device_identity.h"
#include "services/host_name.h"
#include "services/protocol_text.h"
#include "support/test_environment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

using kelvor::DeviceIdentity;
using kelvor::test::TemporaryAppData;
#ifdef Q_OS_UNIX
using kelvor::test::FileSizeLimit;
#endif

namespace {

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QByteArray expectedFile(const QString& deskId, const QString& host, int port) {
    return QStringLiteral(R"({"deskId":"%1","signalHost":"%2","signalPort":%3,"hostname":"%4"})")
        .arg(deskId, host)
        .arg(port)
        .arg(kelvor::hostName())
        .toUtf8();
}

bool isGeneratedDeskId(const QString& deskId) {
    static const QRegularExpression nineDigits(QStringLiteral("^[1-9][0-9]{8}$"));
    return nineDigits.match(deskId).hasMatch();
}

}  // namespace

class TestDeviceIdentity : public QObject {
    Q_OBJECT

private slots:
    void firstRunCreatesFileAndSecondLoadWritesNothing();
    void loadHandlesFileContents_data();
    void loadHandlesFileContents();
    void laterLoadKeepsFieldsAssignedBeforeAnError();
    void hugeAndDeeplyNestedFilesAreSurvived();
    void unsetAppDataUsesCurrentFolder();
    void formattedDeskId_data();
    void formattedDeskId();
    void updateSignalServerTrimsAndRewrites_data();
    void updateSignalServerTrimsAndRewrites();
    void failedWriteLeavesEarlierFileWhole();
    void announcesEveryChangeAndNothingElse();
    void aDeskIdReplacedInTheRunNeverComesBack();
};

void TestDeviceIdentity::firstRunCreatesFileAndSecondLoadWritesNothing() {
    TemporaryAppData appData;
    DeviceIdentity identity;
    identity.load();

    QVERIFY(isGeneratedDeskId(identity.deskId()));
    QCOMPARE(identity.signalHost(), QStringLiteral("localhost"));
    QCOMPARE(identity.signalPort(), 443);
    const QByteArray written = readAll(appData.identityFile());
    QCOMPARE(written, expectedFile(identity.deskId(), QStringLiteral("localhost"), 443));

    // A second load reads the same values back and does not touch the file.
    const QDateTime modified = QFileInfo(appData.identityFile()).lastModified();
    const QString deskId = identity.deskId();
    identity.load();
    QCOMPARE(identity.deskId(), deskId);
    QCOMPARE(QFileInfo(appData.identityFile()).lastModified(), modified);
    QCOMPARE(readAll(appData.identityFile()), written);
}

// What one load makes of a file on the first run of a process (fields at their defaults).
void TestDeviceIdentity::loadHandlesFileContents_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("deskId");  // empty: a generated one is expected
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("rewritten");

    QTest::newRow("complete") << QByteArray(
                                     R"({"deskId":"824631908","signalHost":"10.0.0.2","signalPort":4001})")
                              << "824631908"
                              << "10.0.0.2" << 4001 << false;
    QTest::newRow("extra members ignored")
        << QByteArray(R"({"x":[1,{"y":2}],"deskId":"123456789","signalPort":4001,"hostname":7})")
        << "123456789"
        << "localhost" << 4001 << false;
    QTest::newRow("nulls take defaults")
        << QByteArray(R"({"deskId":"777777777","signalHost":null,"signalPort":null})") << "777777777"
        << "localhost" << 443 << false;
    QTest::newRow("empty desk id") << QByteArray(R"({"deskId":"","signalHost":"h","signalPort":5})") << ""
                                   << "h" << 5 << true;
    QTest::newRow("numeric desk id") << QByteArray(R"({"deskId":824631908,"signalHost":"h","signalPort":5})")
                                     << ""
                                     << "localhost" << 443 << true;
    // Forms an old desk may have saved, which no server registers any more.
    QTest::newRow("short desk id") << QByteArray(R"({"deskId":"12345","signalHost":"h","signalPort":5})")
                                   << ""
                                   << "h" << 5 << true;
    QTest::newRow("letters in desk id")
        << QByteArray(R"({"deskId":"another_desk-2","signalHost":"h","signalPort":5})") << ""
        << "h" << 5 << true;
    QTest::newRow("desk id starting with 0")
        << QByteArray(R"({"deskId":"024631908","signalHost":"h","signalPort":5})") << ""
        << "h" << 5 << true;
    QTest::newRow("grouped desk id kept")
        << QByteArray(R"({"deskId":"824 631 908","signalHost":"h","signalPort":5})") << "824 631 908"
        << "h" << 5 << false;
    QTest::newRow("port as string") << QByteArray(
                                           R"({"deskId":"555555555","signalHost":"h","signalPort":"4001"})")
                                    << "555555555"
                                    << "h" << 443 << false;
    QTest::newRow("port as fraction")
        << QByteArray(R"({"deskId":"555555555","signalHost":"h","signalPort":4001.5})") << "555555555"
        << "h" << 443 << false;
    QTest::newRow("negative port kept")
        << QByteArray(R"({"deskId":"555555555","signalPort":-1})") << "555555555"
        << "localhost" << -1 << false;
    QTest::newRow("host wrong type") << QByteArray(
                                            R"({"deskId":"555555555","signalHost":["h"],"signalPort":1})")
                                     << "555555555"
                                     << "localhost" << 443 << false;
    QTest::newRow("empty file") << QByteArray() << ""
                                << "localhost" << 443 << true;
    QTest::newRow("not json") << QByteArray("deskId=824631908") << ""
                              << "localhost" << 443 << true;
    QTest::newRow("cut short") << QByteArray(R"({"deskId":"824631908","signalHost":"h")") << ""
                               << "localhost" << 443 << true;
    QTest::newRow("top level array") << QByteArray(R"([{"deskId":"824631908"}])") << ""
                                     << "localhost" << 443 << true;
    QTest::newRow("top level string") << QByteArray(R"("824631908")") << ""
                                      << "localhost" << 443 << true;
    QTest::newRow("binary") << QByteArray("\x00\xff\xfe{\x01\x02", 6) << ""
                            << "localhost" << 443 << true;
    QTest::newRow("invalid utf-8 in string") << QByteArray("{\"deskId\":\"82\xff\"}") << ""
                                             << "localhost" << 443 << true;
}

void TestDeviceIdentity::loadHandlesFileContents() {
    QFETCH(QByteArray, file);
    QFETCH(QString, deskId);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(bool, rewritten);

    TemporaryAppData appData;
    writeAll(appData.identityFile(), file);
    DeviceIdentity identity;
    identity.load();

    if (deskId.isEmpty()) {
        QVERIFY2(isGeneratedDeskId(identity.deskId()), qPrintable(identity.deskId()));
    } else {
        QCOMPARE(identity.deskId(), deskId);
    }
    QCOMPARE(identity.signalHost(), host);
    QCOMPARE(identity.signalPort(), port);
    const QByteArray after = readAll(appData.identityFile());
    if (rewritten) {
        QCOMPARE(after, expectedFile(identity.deskId(), host, port));
    } else {
        QCOMPARE(after, file);
    }
}

void TestDeviceIdentity::laterLoadKeepsFieldsAssignedBeforeAnError() {
    TemporaryAppData appData;
    writeAll(appData.identityFile(), R"({"deskId":"111111111","signalHost":"a","signalPort":1000})");
    DeviceIdentity identity;
    identity.load();

    // The Desk ID and host are taken, the port is the wrong type: the port keeps its old value.
    writeAll(appData.identityFile(), R"({"deskId":"222222222","signalHost":"b","signalPort":"x"})");
    identity.load();
    QCOMPARE(identity.deskId(), QStringLiteral("222222222"));
    QCOMPARE(identity.signalHost(), QStringLiteral("b"));
    QCOMPARE(identity.signalPort(), 1000);

    // Garbage later in the run keeps everything; the Desk ID exists, so nothing is written.
    writeAll(appData.identityFile(), "garbage");
    identity.load();
    QCOMPARE(identity.deskId(), QStringLiteral("222222222"));
    QCOMPARE(readAll(appData.identityFile()), QByteArray("garbage"));
}

void TestDeviceIdentity::hugeAndDeeplyNestedFilesAreSurvived() {
    TemporaryAppData appData;
    const QByteArray padding(10 * 1024 * 1024, 'x');
    writeAll(appData.identityFile(), R"({"pad":")" + padding + R"(","deskId":"987654321"})");
    DeviceIdentity identity;
    identity.load();
    QCOMPARE(identity.deskId(), QStringLiteral("987654321"));

    const int depth = 5 * 1024 * 1024;
    writeAll(appData.identityFile(),
             R"({"deskId":"123123123","x":)" + QByteArray(depth, '[') + QByteArray(depth, ']') + "}");
    DeviceIdentity nested;
    nested.load();
    QCOMPARE(nested.deskId(), QStringLiteral("123123123"));
}

void TestDeviceIdentity::unsetAppDataUsesCurrentFolder() {
    TemporaryAppData appData;  // restores APPDATA afterwards
    qunsetenv("APPDATA");
    QTemporaryDir current;
    const QString previous = QDir::currentPath();
    QDir::setCurrent(current.path());

    DeviceIdentity identity;
    identity.load();
    QDir::setCurrent(previous);

    const QString file = QDir(current.path()).filePath(QStringLiteral("Kelvor/identity.json"));
    QVERIFY(QFileInfo(file).isFile());
    QCOMPARE(readAll(file), expectedFile(identity.deskId(), QStringLiteral("localhost"), 443));
}

void TestDeviceIdentity::formattedDeskId_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("formatted");
    QTest::newRow("nine digits") << "824631908"
                                 << "824 631 908";
    QTest::newRow("already grouped") << "824 631 908"
                                     << "824 631 908";
    QTest::newRow("oddly spaced") << " 8246 31908 "
                                  << "824 631 908";
}

void TestDeviceIdentity::formattedDeskId() {
    QFETCH(QString, stored);
    QFETCH(QString, formatted);
    TemporaryAppData appData;
    writeAll(appData.identityFile(), QStringLiteral(R"({"deskId":"%1"})").arg(stored).toUtf8());
    DeviceIdentity identity;
    identity.load();
    QCOMPARE(kelvor::displayDeskId(identity.deskId()), formatted);
}

void TestDeviceIdentity::updateSignalServerTrimsAndRewrites_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("storedHost");
    QTest::newRow("trimmed") << "  192.168.1.25\t" << 4001 << "192.168.1.25";
    QTest::newRow("port zero") << "h" << 0 << "h";
    QTest::newRow("negative port") << "h" << -1 << "h";
    QTest::newRow("port above range") << "h" << 70000 << "h";
    QTest::newRow("empty host") << "   " << 4001 << "";
    QTest::newRow("quotes cannot break the format")
        << R"(a","signalPort":1,"x":")" << 4001 << R"(a","signalPort":1,"x":")";
}

void TestDeviceIdentity::updateSignalServerTrimsAndRewrites() {
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, storedHost);
    TemporaryAppData appData;
    writeAll(appData.identityFile(), R"({"deskId":"824631908","signalHost":"old","signalPort":443})");
    DeviceIdentity identity;
    identity.load();
    QVERIFY(identity.updateSignalServer(host, port));

    QCOMPARE(identity.deskId(), QStringLiteral("824631908"));
    QCOMPARE(identity.signalHost(), storedHost);
    QCOMPARE(identity.signalPort(), port);
    DeviceIdentity reread;
    reread.load();
    QCOMPARE(reread.deskId(), QStringLiteral("824631908"));
    QCOMPARE(reread.signalHost(), storedHost);
    QCOMPARE(reread.signalPort(), port);
}

void TestDeviceIdentity::failedWriteLeavesEarlierFileWhole() {
#ifdef Q_OS_UNIX
    TemporaryAppData appData;
    writeAll(appData.identityFile(), R"({"deskId":"824631908","signalHost":"old","signalPort":443})");
    const QByteArray before = readAll(appData.identityFile());
    DeviceIdentity identity;
    identity.load();

    const bool written = [&identity] {
        const FileSizeLimit limit;
        return identity.updateSignalServer(QStringLiteral("new-host.example"), 1);
    }();

    QVERIFY(!written);
    QCOMPARE(identity.signalHost(), QStringLiteral("new-host.example"));  // kept for the run
    QCOMPARE(readAll(appData.identityFile()), before);
    QCOMPARE(QDir(QFileInfo(appData.identityFile()).absolutePath()).entryList(QDir::Files),
             QStringList{QStringLiteral("identity.json")});

    // A profile folder that cannot be created fails the same way.
    QTemporaryFile blocker;
    QVERIFY(blocker.open());
    qputenv("APPDATA", blocker.fileName().toLocal8Bit());
    QVERIFY(!identity.save());
    QCOMPARE(identity.signalPort(), 1);
#else
    QSKIP("needs a file size limit");
#endif
}

void TestDeviceIdentity::announcesEveryChangeAndNothingElse() {
    TemporaryAppData appData;
    writeAll(appData.identityFile(), R"({"deskId":"824631908","signalHost":"old","signalPort":443})");
    DeviceIdentity identity;
    QSignalSpy deskIds(&identity, &DeviceIdentity::deskIdChanged);
    QSignalSpy servers(&identity, &DeviceIdentity::signalServerChanged);

    identity.load();
    QCOMPARE(deskIds.size(), 1);
    QCOMPARE(deskIds.takeFirst().first().toString(), QStringLiteral("824631908"));
    QCOMPARE(servers.size(), 1);

    // The same values again, read or written, are no change.
    identity.load();
    QVERIFY(identity.updateSignalServer(QStringLiteral(" old "), 443));
    QCOMPARE(deskIds.size(), 0);
    QCOMPARE(servers.size(), 1);

    QVERIFY(identity.updateSignalServer(QStringLiteral("old"), 4001));
    QCOMPARE(servers.size(), 2);
    QCOMPARE(deskIds.size(), 0);

    QVERIFY(identity.drawNewDeskId());
    QCOMPARE(deskIds.size(), 1);
    QCOMPARE(deskIds.first().first().toString(), identity.deskId());
    QCOMPARE(servers.size(), 2);
}

void TestDeviceIdentity::aDeskIdReplacedInTheRunNeverComesBack() {
#ifdef Q_OS_UNIX
    TemporaryAppData appData;
    writeAll(appData.identityFile(), R"({"deskId":"824 631 908","signalHost":"old","signalPort":443})");
    DeviceIdentity identity;
    identity.load();

    const bool saved = [&identity] {
        const FileSizeLimit limit;
        return identity.drawNewDeskId();
    }();
    QVERIFY(!saved);
    const QString drawn = identity.deskId();
    QVERIFY(isGeneratedDeskId(drawn));
    QVERIFY(drawn != QStringLiteral("824631908"));

    // The file still names the refused ID, grouped; a later load keeps the drawn one and heals
    // the file, so the next start registers under it too.
    QSignalSpy deskIds(&identity, &DeviceIdentity::deskIdChanged);
    identity.load();
    QCOMPARE(identity.deskId(), drawn);
    QVERIFY(deskIds.isEmpty());
    QCOMPARE(readAll(appData.identityFile()), expectedFile(drawn, QStringLiteral("old"), 443));

    // Another ID written there from outside is still taken as it stands.
    writeAll(appData.identityFile(), R"({"deskId":"555666777","signalHost":"old","signalPort":443})");
    identity.load();
    QCOMPARE(identity.deskId(), QStringLiteral("555666777"));
#else
    QSKIP("needs a file size limit");
#endif
}

QTEST_GUILESS_MAIN(TestDeviceIdentity)
#include "test_device_identity.moc"
