#include "services/desk_key_file.h"
#include "support/test_environment.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

using kelvor::DeskKeyFile;
using kelvor::protocol::DeskKey;
using kelvor::test::TemporaryAppData;

namespace {

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Loads the key, collecting what it logs.
std::optional<DeskKey> load(QStringList& log) {
    return DeskKeyFile::load([&log](const QString& line) { log.append(line); });
}

}  // namespace

class TestDeskKeyFile : public QObject {
    Q_OBJECT

private slots:
    void madeOnceOwnerOnlyAndReused() {
        TemporaryAppData appData;
        appData.seedIdentity(QStringLiteral("824631908"), 4001);
        const QByteArray identity = readAll(appData.identityFile());
        QCOMPARE(QFileInfo(DeskKeyFile::path()).absoluteDir(),
                 QFileInfo(appData.identityFile()).absoluteDir());
        QCOMPARE(QFileInfo(DeskKeyFile::path()).fileName(), QStringLiteral("desk.key"));

        QStringList log;
        const std::optional<DeskKey> made = load(log);
        QVERIFY(made);
        const QByteArray pem = readAll(DeskKeyFile::path());
        QVERIFY(pem.startsWith("-----BEGIN PRIVATE KEY-----\n"));
        QCOMPARE(pem.toStdString(), made->toPem());
#ifdef Q_OS_UNIX
        QCOMPARE(QFileInfo(DeskKeyFile::path()).permissions() & ~(QFile::ReadUser | QFile::WriteUser),
                 QFile::ReadOwner | QFile::WriteOwner);
#endif

        const std::optional<DeskKey> again = load(log);
        QVERIFY(again);
        QCOMPARE(again->privateKey(), made->privateKey());
        QCOMPARE(readAll(DeskKeyFile::path()), pem);
        QCOMPARE(readAll(appData.identityFile()), identity);
        QCOMPARE(
            QDir(QFileInfo(DeskKeyFile::path()).absolutePath()).entryList(QDir::Files | QDir::NoDotAndDotDot),
            QStringList({"desk.key", "identity.json"}));
        QVERIFY(log.isEmpty());
    }

    void unusableFileIsSetAsideAndReplaced_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("isFolder");

        const QByteArray pem =
            "-----BEGIN PRIVATE KEY-----\n"
            "MC4CAQAwBQYDK2VwBCIEIKntm8Bx0y1prLQXLpVHhWpa78bzBVKfRji2j00ToJ5G\n"
            "-----END PRIVATE KEY-----\n";
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("not a key") << QByteArray("{\"deskId\":\"824631908\"}") << false;
        QTest::newRow("cut short") << pem.left(40) << false;
        // A good key followed by more than any key file holds.
        QTest::newRow("oversized") << pem + QByteArray(16 * 1024, '\n') << false;
        QTest::newRow("a folder") << QByteArray() << true;
    }

    void unusableFileIsSetAsideAndReplaced() {
        QFETCH(QByteArray, content);
        QFETCH(bool, isFolder);
        TemporaryAppData appData;
        const QString path = DeskKeyFile::path();
        if (isFolder) {
            QVERIFY(QDir().mkpath(path));
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }

        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
        QStringList log;
        const std::optional<DeskKey> made = load(log);
        QVERIFY(made);
        QCOMPARE(readAll(path).toStdString(), made->toPem());

        const QDir folder = QFileInfo(path).absoluteDir();
        const QStringList aside =
            folder.entryList({"desk.key.corrupt-*"}, QDir::AllEntries | QDir::NoDotAndDotDot);
        QCOMPARE(aside.size(), 1);
        const QRegularExpressionMatch stamp =
            QRegularExpression(R"(^desk\.key\.corrupt-(\d{8}T\d{6})$)").match(aside.first());
        QVERIFY2(stamp.hasMatch(), qPrintable(aside.first()));
        QDateTime at = QDateTime::fromString(stamp.captured(1), QStringLiteral("yyyyMMdd'T'HHmmss"));
        at.setTimeSpec(Qt::UTC);
        QVERIFY2(at >= before && at <= QDateTime::currentDateTimeUtc(), qPrintable(stamp.captured(1)));
        if (isFolder) {
            QVERIFY(QFileInfo(folder.filePath(aside.first())).isDir());
        } else {
            QCOMPARE(readAll(folder.filePath(aside.first())), content);
        }
        QCOMPARE(log.size(), 1);
        QVERIFY2(log.first().contains(aside.first()), qPrintable(log.first()));

        // The new key is the one kept from now on.
        const std::optional<DeskKey> again = load(log);
        QVERIFY(again);
        QCOMPARE(again->privateKey(), made->privateKey());
        QCOMPARE(log.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestDeskKeyFile)
#include "test_desk_key_file.moc"
