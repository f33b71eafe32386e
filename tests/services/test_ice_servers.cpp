#include "services/ice_server_settings.h"
#include "services/ice_server_url.h"
#include "support/test_environment.h"

#include <QFile>
#include <QFileInfo>
#include <QTest>

using kelvor::IceServerSettings;
using kelvor::IceServerUrl;
using kelvor::test::TemporaryAppData;
using Scheme = IceServerUrl::Scheme;
using Transport = IceServerUrl::Transport;

namespace {

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

IceServerSettings fullSettings() {
    return {.stunServer = QStringLiteral("stun://stun.example.org:3478"),
            .turnServer = QStringLiteral("turn://198.51.100.7:3478?transport=tcp"),
            .turnUser = QStringLiteral("desk"),
            .turnPassword = QStringLiteral("s3cret pass")};
}

}  // namespace

Q_DECLARE_METATYPE(Scheme)
Q_DECLARE_METATYPE(Transport)
Q_DECLARE_METATYPE(IceServerSettings)

class TestIceServers : public QObject {
    Q_OBJECT

private slots:
    void parsesOnlyTheStrictForms_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Scheme>("scheme");
        // Empty when the text is taken; otherwise the whole refusal.
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<Transport>("transport");

        const auto taken = [](const char* row, const char* text, Scheme scheme, const char* host, int port,
                              Transport transport = Transport::Udp) {
            QTest::newRow(row) << QString::fromUtf8(text) << scheme << QString() << QString::fromUtf8(host)
                               << port << transport;
        };
        const auto refused = [](const char* row, const QString& text, Scheme scheme, const char* refusal) {
            QTest::newRow(row) << text << scheme << QString::fromUtf8(refusal) << QString() << 0
                               << Transport::Udp;
        };
        taken("stun name", "stun://stun.example.org:3478", Scheme::Stun, "stun.example.org", 3478);
        taken("stun trimmed", "  stun://10.1.2.3:19302 ", Scheme::Stun, "10.1.2.3", 19302);
        taken("stun ipv6", "stun://[2001:db8::1]:3478", Scheme::Stun, "[2001:db8::1]", 3478);
        taken("lowest port", "stun://a.example:1", Scheme::Stun, "a.example", 1);
        taken("highest port", "stun://a.example:65535", Scheme::Stun, "a.example", 65535);
        taken("turn default udp", "turn://relay.example:3478", Scheme::Turn, "relay.example", 3478);
        taken("turn udp", "turn://relay.example:3478?transport=udp", Scheme::Turn, "relay.example", 3478);
        taken("turn tcp", "turn://192.0.2.1:443?transport=tcp", Scheme::Turn, "192.0.2.1", 443,
              Transport::Tcp);
        taken("single label", "turn://relay:3478", Scheme::Turn, "relay", 3478);

        refused("empty", QString(), Scheme::Stun, "STUN server: enter it as stun://HOST:PORT.");
        refused("scheme only", QStringLiteral("turn://"), Scheme::Turn,
                "TURN server: enter it as turn://HOST:PORT.");
        refused("no scheme", QStringLiteral("stun.example.org:3478"), Scheme::Stun,
                "STUN server: enter it as stun://HOST:PORT.");
        refused("turn in the stun field", QStringLiteral("turn://a.example:3478"), Scheme::Stun,
                "STUN server: enter it as stun://HOST:PORT.");
        refused("tls form", QStringLiteral("turns://a.example:5349"), Scheme::Turn,
                "TURN server: enter it as turn://HOST:PORT.");
        refused("upper-case scheme", QStringLiteral("STUN://a.example:3478"), Scheme::Stun,
                "STUN server: enter it as stun://HOST:PORT.");
        refused("http", QStringLiteral("http://a.example:80"), Scheme::Turn,
                "TURN server: enter it as turn://HOST:PORT.");
        refused("no port", QStringLiteral("stun://a.example"), Scheme::Stun,
                "STUN server: add the port, as in stun://a.example:3478.");
        refused("ipv6 without port", QStringLiteral("stun://[2001:db8::1]"), Scheme::Stun,
                "STUN server: add the port, as in stun://[2001:db8::1]:3478.");
        refused("port 0", QStringLiteral("stun://a.example:0"), Scheme::Stun,
                "STUN server: the port must be from 1 to 65535.");
        refused("port 65536", QStringLiteral("stun://a.example:65536"), Scheme::Stun,
                "STUN server: the port must be from 1 to 65535.");
        refused("port with sign", QStringLiteral("stun://a.example:+80"), Scheme::Stun,
                "STUN server: the port must be from 1 to 65535.");
        refused("port of many zeros", QStringLiteral("turn://a.example:0000003478"), Scheme::Turn,
                "TURN server: the port must be from 1 to 65535.");
        refused("empty port", QStringLiteral("stun://a.example:"), Scheme::Stun,
                "STUN server: the port must be from 1 to 65535.");
        refused("user in the address", QStringLiteral("turn://u:p@a.example:3478"), Scheme::Turn,
                "TURN server: put the user name in its own field, not in the address.");
        refused("user in a stun address", QStringLiteral("stun://u@a.example:3478"), Scheme::Stun,
                "STUN server: takes no user name.");
        refused("path", QStringLiteral("stun://a.example:3478/x"), Scheme::Stun,
                "STUN server: takes no path; enter it as stun://HOST:PORT.");
        refused("option on stun", QStringLiteral("stun://a.example:3478?transport=udp"), Scheme::Stun,
                "STUN server: takes no options after '?'.");
        refused("other transport", QStringLiteral("turn://a.example:3478?transport=tls"), Scheme::Turn,
                "TURN server: the only option is ?transport=udp or ?transport=tcp.");
        refused("second option", QStringLiteral("turn://a.example:3478?transport=udp&x=1"), Scheme::Turn,
                "TURN server: the only option is ?transport=udp or ?transport=tcp.");
        refused("space inside", QStringLiteral("stun://a example:3478"), Scheme::Stun,
                "STUN server: spaces and characters outside ASCII are not allowed.");
        refused("non-ascii name", QStringLiteral("stun://bücher.example:3478"), Scheme::Stun,
                "STUN server: spaces and characters outside ASCII are not allowed.");
        refused("underscore", QStringLiteral("stun://a_b.example:3478"), Scheme::Stun,
                "STUN server: \"a_b.example\" is not a host name or an IP address (IPv6 in brackets).");
        refused("label starts with hyphen", QStringLiteral("stun://-a.example:3478"), Scheme::Stun,
                "STUN server: \"-a.example\" is not a host name or an IP address (IPv6 in brackets).");
        refused("empty label", QStringLiteral("stun://a..example:3478"), Scheme::Stun,
                "STUN server: \"a..example\" is not a host name or an IP address (IPv6 in brackets).");
        refused("label of 64", QStringLiteral("stun://%1.example:3478").arg(QString(64, QLatin1Char('a'))),
                Scheme::Stun,
                qPrintable(QStringLiteral("STUN server: \"%1.example\" is not a host name or an IP address "
                                          "(IPv6 in brackets).")
                               .arg(QString(64, QLatin1Char('a')))));
        refused("ipv4 part over 255", QStringLiteral("stun://10.0.0.256:3478"), Scheme::Stun,
                "STUN server: \"10.0.0.256\" is not a host name or an IP address (IPv6 in brackets).");
        refused("ipv4 of three parts", QStringLiteral("stun://10.0.1:3478"), Scheme::Stun,
                "STUN server: \"10.0.1\" is not a host name or an IP address (IPv6 in brackets).");
        refused("ipv4 leading zero", QStringLiteral("stun://010.0.0.1:3478"), Scheme::Stun,
                "STUN server: \"010.0.0.1\" is not a host name or an IP address (IPv6 in brackets).");
        refused("bare ipv6", QStringLiteral("stun://2001:db8::1:3478"), Scheme::Stun,
                "STUN server: \"2001:db8::1\" is not a host name or an IP address (IPv6 in brackets).");
        refused("ipv6 with zone", QStringLiteral("stun://[fe80::1%eth0]:3478"), Scheme::Stun,
                "STUN server: \"[fe80::1%eth0]\" is not a host name or an IP address (IPv6 in brackets).");
        refused("ipv4 in brackets", QStringLiteral("stun://[10.0.0.1]:3478"), Scheme::Stun,
                "STUN server: \"[10.0.0.1]\" is not a host name or an IP address (IPv6 in brackets).");
        // The length cap, both sides.
        const QString prefix = QStringLiteral("stun://");
        const QString suffix = QStringLiteral(".example:3478");
        const QString longest = prefix +
                                QStringList(5, QString(59, QLatin1Char('a')))
                                    .join(QLatin1Char('.'))
                                    .left(IceServerUrl::kMaxLength - prefix.size() - suffix.size()) +
                                suffix;
        QCOMPARE(longest.size(), 300);
        QTest::newRow("300 characters (too long a name)")
            << longest << Scheme::Stun
            << QStringLiteral("STUN server: \"%1\" is not a host name or an IP address (IPv6 in brackets).")
                   .arg(longest.mid(prefix.size(), longest.size() - prefix.size() - 5))
            << QString() << 0 << Transport::Udp;
        refused("301 characters", longest + QLatin1Char(' ') + QLatin1Char('x'), Scheme::Stun,
                "STUN server: at most 300 characters.");
    }

    void parsesOnlyTheStrictForms() {
        QFETCH(QString, text);
        QFETCH(Scheme, scheme);
        QFETCH(QString, refusal);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(Transport, transport);

        const kelvor::ParsedIceServerUrl parsed = IceServerUrl::parse(text, scheme);
        QCOMPARE(parsed.refusal, refusal);
        QCOMPARE(parsed.url.has_value(), refusal.isEmpty());
        if (parsed.url) {
            QCOMPARE(parsed.url->scheme, scheme);
            QCOMPARE(parsed.url->host, host);
            QCOMPARE(parsed.url->port, port);
            QCOMPARE(parsed.url->transport, transport);
        }
    }

    void mediaUriEscapesTheCredentials() {
        const auto stun = IceServerUrl::parse(QStringLiteral("stun://[2001:db8::1]:3478"), Scheme::Stun).url;
        QCOMPARE(stun->mediaUri(), QStringLiteral("stun://[2001:db8::1]:3478"));
        const auto turn = IceServerUrl::parse(QStringLiteral("turn://relay.example:3478"), Scheme::Turn).url;
        // ':' and '@' in either part must not move the split between user, password and host.
        QCOMPARE(turn->mediaUri(QStringLiteral("us:er@x"), QStringLiteral("p@ss:w/rd %é")),
                 QStringLiteral(
                     "turn://us%3Aer%40x:p%40ss%3Aw%2Frd%20%25%C3%A9@relay.example:3478?transport=udp"));
    }

    void savesThePasswordApartAndOwnerOnly() {
        TemporaryAppData appData;
        QCOMPARE(IceServerSettings::load().stunServer, QString());
        const IceServerSettings settings = fullSettings();
        QVERIFY(settings.save());

        const QByteArray plain = readAll(IceServerSettings::path());
        QVERIFY(plain.contains("turn://198.51.100.7:3478?transport=tcp"));
        QVERIFY(plain.contains("\"turnUser\":\"desk\""));
        QVERIFY2(!plain.contains("s3cret"), plain.constData());
        QCOMPARE(readAll(IceServerSettings::passwordPath()), QByteArray("s3cret pass"));
        QCOMPARE(QFileInfo(IceServerSettings::passwordPath()).permissions() &
                     ~(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                       QFileDevice::WriteUser),
                 QFileDevice::Permissions());

        const IceServerSettings loaded = IceServerSettings::load();
        QCOMPARE(loaded.stunServer, settings.stunServer);
        QCOMPARE(loaded.turnServer, settings.turnServer);
        QCOMPARE(loaded.turnUser, settings.turnUser);
        QCOMPARE(loaded.turnPassword, settings.turnPassword);
        QCOMPARE(loaded.turnMediaUri(),
                 QStringLiteral("turn://desk:s3cret%20pass@198.51.100.7:3478?transport=tcp"));

        // Clearing the TURN server takes its password file with it.
        IceServerSettings stunOnly;
        stunOnly.stunServer = settings.stunServer;
        QVERIFY(stunOnly.save());
        QVERIFY(!QFileInfo::exists(IceServerSettings::passwordPath()));
        QCOMPARE(IceServerSettings::load().turnMediaUri(), QString());
        QCOMPARE(IceServerSettings::load().stunMediaUri(), QStringLiteral("stun://stun.example.org:3478"));
    }

    void loadLeavesOutWhatDoesNotParse_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("stun");
        QTest::addColumn<QString>("turn");
        QTest::addColumn<QString>("password");
        QTest::newRow("not json") << QByteArray("stun://a.example:1") << ""
                                  << ""
                                  << "";
        QTest::newRow("array") << QByteArray("[\"stun://a.example:1\"]") << ""
                               << ""
                               << "";
        QTest::newRow("wrong types") << QByteArray("{\"stunServer\":5,\"turnServer\":[\"x\"]}") << ""
                                     << ""
                                     << "";
        QTest::newRow("bad stun, good turn")
            << QByteArray(
                   "{\"stunServer\":\"stun://a.example\",\"turnServer\":\"turn://"
                   "b.example:9\",\"turnUser\":\"u\"}")
            << ""
            << "turn://b.example:9"
            << "pw";
        QTest::newRow("bad turn drops its password")
            << QByteArray(
                   "{\"stunServer\":\"stun://a.example:1\",\"turnServer\":\"turns://"
                   "b.example:9\",\"turnUser\":\"u\"}")
            << "stun://a.example:1"
            << ""
            << "";
        QTest::newRow("larger than any such file")
            << QByteArray("{\"stunServer\":\"stun://a.example:1\",\"x\":\"") + QByteArray(9000, 'x') + "\"}"
            << ""
            << ""
            << "";
    }

    void loadLeavesOutWhatDoesNotParse() {
        QFETCH(QByteArray, file);
        QFETCH(QString, stun);
        QFETCH(QString, turn);
        QFETCH(QString, password);
        TemporaryAppData appData;
        writeAll(IceServerSettings::path(), file);
        writeAll(IceServerSettings::passwordPath(), "pw");
        const IceServerSettings loaded = IceServerSettings::load();
        QCOMPARE(loaded.stunServer, stun);
        QCOMPARE(loaded.turnServer, turn);
        QCOMPARE(loaded.turnPassword, password);
    }

    void refusesIncompleteSettings_data() {
        QTest::addColumn<IceServerSettings>("settings");
        QTest::addColumn<QString>("refusal");
        const QString longest(IceServerSettings::kMaxCredentialLength, QLatin1Char('x'));
        const auto with = [](auto change) {
            IceServerSettings settings = fullSettings();
            change(settings);
            return settings;
        };
        QTest::newRow("all set") << fullSettings() << QString();
        QTest::newRow("none set") << IceServerSettings{} << QString();
        QTest::newRow("turn cleared, credentials ignored")
            << with([](IceServerSettings& s) { s.turnServer.clear(); }) << QString();
        QTest::newRow("longest credentials")
            << with([&longest](IceServerSettings& s) { s.turnUser = s.turnPassword = longest; }) << QString();
        QTest::newRow("bad stun") << with([](IceServerSettings& s) {
            s.stunServer = QStringLiteral("stun://x");
        }) << "STUN server: add the port, as in stun://x:3478.";
        QTest::newRow("bad turn") << with([](IceServerSettings& s) {
            s.turnServer = QStringLiteral("turn://x:0");
        }) << "TURN server: the port must be from 1 to 65535.";
        QTest::newRow("no user") << with([](IceServerSettings& s) { s.turnUser.clear(); })
                                 << "Enter the user name for the TURN server.";
        QTest::newRow("no password") << with([](IceServerSettings& s) { s.turnPassword.clear(); })
                                     << "Enter the password for the TURN server.";
        QTest::newRow("user too long")
            << with([&longest](IceServerSettings& s) { s.turnUser = longest + 'x'; })
            << "The TURN user name may have at most 256 characters.";
        QTest::newRow("password too long")
            << with([&longest](IceServerSettings& s) { s.turnPassword = longest + 'x'; })
            << "The TURN password may have at most 256 characters.";
        QTest::newRow("control character")
            << with([](IceServerSettings& s) { s.turnPassword = QStringLiteral("a\nb"); })
            << "The TURN password may not hold control characters.";
    }

    void refusesIncompleteSettings() {
        QFETCH(IceServerSettings, settings);
        QFETCH(QString, refusal);
        QCOMPARE(settings.refusal().value_or(QString()), refusal);
    }
};

QTEST_GUILESS_MAIN(TestIceServers)
#include "test_ice_servers.moc"
