#include "services/desk_key_file.h"
#include "services/private_file.h"
#include "support/test_environment.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

using kelvor::DeskKeyFile;
using kelvor::protocol::DeskKey;
using kelvor::test::TemporaryAppData;

namespace {

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Loads the key, collecting what it logs.
DeskKeyFile::Loaded loadFile(QStringList& log) {
    return DeskKeyFile::load([&log](const QString& line) { log.append(line); });
}

std::optional<DeskKey> load(QStringList& log) {
    return loadFile(log).key;
}

const QByteArray kPem =
    "-----BEGIN PRIVATE KEY-----\n"
    "MC4CAQAwBQYDK2VwBCIEIKntm8Bx0y1prLQXLpVHhWpa78bzBVKfRji2j00ToJ5G\n"
    "-----END PRIVATE KEY-----\n";

void writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Everything in the key file's folder, links to nothing and pipes included.
QStringList entriesBesideTheKey() {
    return QDir(QFileInfo(DeskKeyFile::path()).absolutePath())
        .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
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

    // Only a file that was read and holds no key is set aside.
    void unusableFileIsSetAsideAndReplaced_data() {
        QTest::addColumn<QByteArray>("content");

        QTest::newRow("empty") << QByteArray();
        QTest::newRow("not a key") << QByteArray("{\"deskId\":\"824631908\"}");
        QTest::newRow("cut short") << kPem.left(40);
        // A good key followed by more than any key file holds.
        QTest::newRow("oversized") << kPem + QByteArray(16 * 1024, '\n');
    }

    void unusableFileIsSetAsideAndReplaced() {
        QFETCH(QByteArray, content);
        TemporaryAppData appData;
        const QString path = DeskKeyFile::path();
        writeAll(path, content);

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
        QCOMPARE(readAll(folder.filePath(aside.first())), content);
        QCOMPARE(log.size(), 1);
        QVERIFY2(log.first().contains(aside.first()), qPrintable(log.first()));

        // The new key is the one kept from now on.
        const std::optional<DeskKey> again = load(log);
        QVERIFY(again);
        QCOMPARE(again->privateKey(), made->privateKey());
        QCOMPARE(log.size(), 1);
    }

    // A key out of reach for now (held by another program, refused, on a volume that is gone) may
    // be the one that owns this Desk ID: nothing replaces it, and once it can be read it is used.
    void unreadableFileIsLeftAlone_data() {
        QTest::addColumn<QString>("obstacle");
        QTest::newRow("a folder") << "folder";
#ifdef Q_OS_UNIX
        QTest::newRow("a link to nothing") << "dangling link";
        QTest::newRow("a pipe") << "pipe";
        QTest::newRow("refused to this user") << "mode 000";
#endif
    }

    void unreadableFileIsLeftAlone() {
        QFETCH(QString, obstacle);
        TemporaryAppData appData;
        const QString path = DeskKeyFile::path();
        if (obstacle == "folder") {
            QVERIFY(QDir().mkpath(path));
        }
#ifdef Q_OS_UNIX
        if (obstacle == "dangling link") {
            QVERIFY(QFile::link(QDir(appData.path()).filePath("unmounted/desk.key"), path));
        } else if (obstacle == "pipe") {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (obstacle == "mode 000") {
            if (::geteuid() == 0) {
                QSKIP("root reads a file of any mode");
            }
            writeAll(path, kPem);
            QVERIFY(QFile::setPermissions(path, {}));
        }
#endif
        const QStringList before = entriesBesideTheKey();

        QStringList log;
        for (int attempt = 0; attempt < 2; ++attempt) {
            const DeskKeyFile::Loaded loaded = loadFile(log);
            QVERIFY(!loaded.key);
            QVERIFY(!loaded.saved);
        }
        QCOMPARE(entriesBesideTheKey(), before);
        QCOMPARE(QFileInfo(path).isDir(), obstacle == "folder");
        QCOMPARE(QFileInfo(path).isSymLink(), obstacle == "dangling link");
        QCOMPARE(log.size(), 2);
        QVERIFY2(log.first().startsWith("[Signal] Desk key file " + path + " could not be read ("),
                 qPrintable(log.first()));

        // Within reach again, the key is the one it always was.
        if (obstacle == "mode 000") {
            QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
        } else {
            QVERIFY(QFile::remove(path) || QDir(path).removeRecursively());
            writeAll(path, kPem);
        }
        const DeskKeyFile::Loaded back = loadFile(log);
        QVERIFY(back.key);
        QVERIFY(back.saved);
        QCOMPARE(back.key->toPem(), kPem.toStdString());
    }

#ifdef Q_OS_UNIX
    void keyFileOpenToOthersIsMadeOwnerOnly() {
        TemporaryAppData appData;
        const QString path = DeskKeyFile::path();
        writeAll(path, kPem);
        QVERIFY(QFile::setPermissions(
            path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));

        QStringList log;
        const std::optional<DeskKey> key = load(log);
        QVERIFY(key);
        QCOMPARE(key->toPem(), kPem.toStdString());
        QCOMPARE(kelvor::test::modeOf(path), 0600);
        QCOMPARE(log, QStringList("[Signal] Desk key file " + path +
                                  " was open to other users; made it owner-only"));
        QVERIFY(load(log));
        QCOMPARE(log.size(), 1);
    }

    // Whatever the umask, no other user ever gets a moment in which the key, or the folder it is
    // in, is open to them.
    void keyFileAndFolderAreOwnerOnlyFromTheirFirstMoment() {
        using kelvor::test::modeOf;
        TemporaryAppData appData;
        const kelvor::test::Umask openToAll(0);
        const QString path = DeskKeyFile::path();
        const QString folder = QFileInfo(path).absolutePath();
        QCOMPARE(modeOf(folder), 0700);
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                  QFile::ReadOther | QFile::ExeOther));
        QCOMPARE(modeOf(QFileInfo(DeskKeyFile::path()).absolutePath()), 0700);

        {
            kelvor::PrivateFileWriter writer(path);
            QVERIFY(writer.open());
            // Made, not yet written: the moment a file tightened after its creation is open.
            const QStringList made = entriesBesideTheKey();
            QCOMPARE(made.size(), 1);
            QVERIFY2(made.first().startsWith("desk.key."), qPrintable(made.first()));
            QCOMPARE(modeOf(QDir(folder).filePath(made.first())), 0600);
            QCOMPARE(QFileInfo(QDir(folder).filePath(made.first())).size(), 0);
            QVERIFY(writer.write(kPem));
            QVERIFY(writer.commit());
        }
        QCOMPARE(entriesBesideTheKey(), QStringList("desk.key"));
        QCOMPARE(modeOf(path), 0600);
        QCOMPARE(readAll(path), kPem);

        // One given up on leaves nothing behind, and the key in place untouched.
        {
            kelvor::PrivateFileWriter writer(path);
            QVERIFY(writer.open());
            QVERIFY(writer.write("half a key"));
        }
        QCOMPARE(entriesBesideTheKey(), QStringList("desk.key"));
        QCOMPARE(readAll(path), kPem);

        // A key made by the desk itself ends the same way.
        QVERIFY(QFile::remove(path));
        QStringList log;
        QVERIFY(load(log));
        QCOMPARE(modeOf(path), 0600);
        QVERIFY(log.isEmpty());
    }
#endif
};

QTEST_GUILESS_MAIN(TestDeskKeyFile)
#include "test_desk_key_file.moc"
