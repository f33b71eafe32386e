#include <QTest>

#include "command_line.h"

using kelvor::signal::commandLineHelp;
using kelvor::signal::parseCommandLine;

namespace {

std::vector<std::string> arguments(const QStringList& list) {
    std::vector<std::string> result;
    for (const QString& argument : list) {
        result.push_back(argument.toStdString());
    }
    return result;
}

}  // namespace

class CommandLineTest : public QObject {
    Q_OBJECT

private slots:
    void defaults() {
        const auto commandLine = parseCommandLine({});
        QVERIFY(commandLine.error.empty());
        QVERIFY(!commandLine.showHelp);
        QCOMPARE(commandLine.options.listenAddress, "127.0.0.1");
        QCOMPARE(commandLine.options.port, std::uint16_t{4001});
        QCOMPARE(commandLine.options.maxPerAddress, std::size_t{64});
    }

    void values() {
        const auto commandLine = parseCommandLine(
            arguments({"--listen", "0.0.0.0", "--port=0", "--tls-cert", "c.pem", "--tls-key=k.pem",
                       "--max-per-address", "0", "--max-connections", "500", "--quiet"}));
        QVERIFY2(commandLine.error.empty(), commandLine.error.c_str());
        QCOMPARE(commandLine.options.listenAddress, "0.0.0.0");
        QCOMPARE(commandLine.options.port, std::uint16_t{0});
        QCOMPARE(commandLine.options.tlsCertificateFile, "c.pem");
        QCOMPARE(commandLine.options.tlsKeyFile, "k.pem");
        QCOMPARE(commandLine.options.maxPerAddress, std::size_t{0});
        QCOMPARE(commandLine.options.maxConnections, std::size_t{500});
        QVERIFY(!commandLine.options.logEvents);
    }

    void errors_data() {
        QTest::addColumn<QStringList>("given");
        QTest::newRow("unknown flag") << QStringList{"--prot", "4001"};
        QTest::newRow("stray argument") << QStringList{"4001"};
        QTest::newRow("missing value") << QStringList{"--port"};
        QTest::newRow("port too large") << QStringList{"--port", "65536"};
        QTest::newRow("port not a number") << QStringList{"--port", "80a"};
        QTest::newRow("negative limit") << QStringList{"--max-per-address", "-1"};
        QTest::newRow("empty value") << QStringList{"--max-connections="};
        QTest::newRow("certificate without key") << QStringList{"--tls-cert", "c.pem"};
        QTest::newRow("key without certificate") << QStringList{"--tls-key", "k.pem"};
    }
    void errors() {
        QFETCH(QStringList, given);
        QVERIFY(!parseCommandLine(arguments(given)).error.empty());
    }

    void helpDocumentsEveryFlag() {
        QVERIFY(parseCommandLine(arguments({"--help"})).showHelp);
        QVERIFY(parseCommandLine(arguments({"-h"})).showHelp);
        const QString help = QString::fromStdString(commandLineHelp());
        for (const char* flag : {"--listen", "--port", "--tls-cert", "--tls-key", "--max-per-address",
                                 "--max-connections", "--quiet", "--help"}) {
            QVERIFY2(help.contains(QLatin1String(flag)), flag);
        }
    }
};

QTEST_GUILESS_MAIN(CommandLineTest)
#include "command_line_test.moc"
