#include "protocol/desk_proof.h"
#include "services/desk_key_file.h"
#include "services/desk_registrations.h"
#include "support/test_environment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

using kelvor::DeskRegistrations;
using Lookup = kelvor::DeskRegistrations::Lookup;

namespace {

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::string publicKey() {
    const std::optional<kelvor::protocol::DeskKey> key = kelvor::protocol::DeskKey::generate();
    return key ? key->publicKey() : std::string();
}

// The n-th of many servers a desk may have met.
QString server(int n) {
    return QStringLiteral("host-%1.example:443").arg(n);
}

struct Record {
    QStringList log;
    const std::function<void(const QString&)> sink = [this](const QString& line) {
        log.append(line);
    };

    Lookup find(const QString& server, const QString& deskId, const std::string& key) {
        return DeskRegistrations::find(server, deskId, key, sink);
    }
    bool add(const QString& server, const QString& deskId, const std::string& key) {
        return DeskRegistrations::add(server, deskId, key, sink);
    }
};

}  // namespace

class TestDeskRegistrations : public QObject {
    Q_OBJECT

private slots:
    void recordsWhoTookWhichProof() {
        kelvor::test::TemporaryAppData appData;
        QCOMPARE(QFileInfo(DeskRegistrations::path()).absoluteDir(),
                 QFileInfo(kelvor::DeskKeyFile::path()).absoluteDir());
        QCOMPARE(QFileInfo(DeskRegistrations::path()).fileName(), QStringLiteral("registrations.json"));
        QCOMPARE(DeskRegistrations::serverName(QStringLiteral("Signal.Example"), 4001),
                 QStringLiteral("signal.example:4001"));

        Record record;
        const std::string key = publicKey();
        QCOMPARE(record.find(server(1), QStringLiteral("824631908"), key), Lookup::NotRegistered);
        QVERIFY(record.add(server(1), QStringLiteral("824 631 908"), key));
        QCOMPARE(record.find(server(1), QStringLiteral("824631908"), key), Lookup::Registered);
        // Another server, another ID or another key is another registration.
        QCOMPARE(record.find(server(2), QStringLiteral("824631908"), key), Lookup::NotRegistered);
        QCOMPARE(record.find(server(1), QStringLiteral("824631909"), key), Lookup::NotRegistered);
        QCOMPARE(record.find(server(1), QStringLiteral("824631908"), publicKey()), Lookup::NotRegistered);

        const QByteArray written = readAll(DeskRegistrations::path());
        const QByteArray expected =
            "{\"registrations\":[{\"server\":\"host-1.example:443\","
            "\"deskId\":\"824631908\",\"publicKey\":\"" +
            QByteArray::fromStdString(key).toBase64() + "\"}]}";
        QCOMPARE(written, expected);
#ifdef Q_OS_UNIX
        QCOMPARE(kelvor::test::modeOf(DeskRegistrations::path()), 0600);
#endif
        // Known already: nothing is written.
        QVERIFY(record.add(server(1), QStringLiteral("824631908"), key));
        QCOMPARE(readAll(DeskRegistrations::path()), written);
        QVERIFY(record.log.isEmpty());
    }

    void keepsTheNewestSixtyFour() {
        QCOMPARE(DeskRegistrations::kMaxEntries, 64);
        kelvor::test::TemporaryAppData appData;
        Record record;
        const std::string key = publicKey();
        for (int n = 1; n <= 64; ++n) {
            QVERIFY(record.add(server(n), QStringLiteral("824631908"), key));
        }
        QCOMPARE(record.find(server(1), QStringLiteral("824631908"), key), Lookup::Registered);
        QVERIFY(record.add(server(65), QStringLiteral("824631908"), key));
        QCOMPARE(record.find(server(1), QStringLiteral("824631908"), key), Lookup::NotRegistered);
        QCOMPARE(record.find(server(2), QStringLiteral("824631908"), key), Lookup::Registered);
        QCOMPARE(record.find(server(65), QStringLiteral("824631908"), key), Lookup::Registered);
    }

    // A record that cannot be read may hold what would protect the ID: it is neither believed
    // empty nor written over. One that was read and holds no list is worth nothing and starts
    // again.
    void aRecordOutOfReachIsLeftAlone() {
        kelvor::test::TemporaryAppData appData;
        Record record;
        const std::string key = publicKey();
        const QString path = DeskRegistrations::path();
        QVERIFY(QDir().mkpath(path));
        QCOMPARE(record.find(server(1), QStringLiteral("824631908"), key), Lookup::Unreadable);
        QVERIFY(!record.add(server(1), QStringLiteral("824631908"), key));
        QVERIFY(QFileInfo(path).isDir());
        QCOMPARE(record.log, QStringList("[Signal] Registrations file " + path +
                                         " could not be read; this registration is not recorded"));

        QVERIFY(QDir(path).removeRecursively());
        QFile garbage(path);
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        garbage.write("[1,2");
        garbage.close();
        QCOMPARE(record.find(server(1), QStringLiteral("824631908"), key), Lookup::NotRegistered);
        QVERIFY(record.add(server(1), QStringLiteral("824631908"), key));
        QCOMPARE(record.find(server(1), QStringLiteral("824631908"), key), Lookup::Registered);
        QCOMPARE(record.log.size(), 3);
        QCOMPARE(record.log.at(1),
                 "[Signal] Registrations file " + path + " holds no list of registrations; taken as empty");
    }
};

QTEST_GUILESS_MAIN(TestDeskRegistrations)
#include "test_desk_registrations.moc"
