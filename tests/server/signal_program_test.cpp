#include <QProcess>
#include <QTcpServer>
#include <QTest>

// The kelvor-signal program itself: its flags, its failures and its exit on SIGTERM.
class SignalProgramTest : public QObject {
    Q_OBJECT

private slots:
    void helpDescribesTheFlags() {
        QProcess program;
        program.start(QStringLiteral(KELVOR_SIGNAL_PROGRAM), {QStringLiteral("--help")});
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(program.exitCode(), 0);
        const QString help = QString::fromUtf8(program.readAllStandardOutput());
        QVERIFY(help.contains(QStringLiteral("--max-per-address")));
        QVERIFY(help.contains(QStringLiteral("--ring-timeout SECONDS")));
    }

    void failuresExitWithAReason_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("reason");
        QTest::newRow("unknown flag") << QStringList{"--verbose"} << "unknown option --verbose";
        QTest::newRow("bad port") << QStringList{"--port", "http"} << "--port must be a number";
        QTest::newRow("ring time-out too long")
            << QStringList{"--ring-timeout", "601"} << "--ring-timeout must be from 1 to 600 seconds";
        QTest::newRow("port in use") << QStringList{"--port", "PORT_IN_USE"} << "Address already in use";
    }
    void failuresExitWithAReason() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, reason);
        QTcpServer holder;
        QVERIFY(holder.listen(QHostAddress::LocalHost));
        arguments.replaceInStrings(QStringLiteral("PORT_IN_USE"), QString::number(holder.serverPort()));
        QProcess program;
        program.start(QStringLiteral(KELVOR_SIGNAL_PROGRAM), arguments);
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QVERIFY(program.exitCode() != 0);
        const QString error = QString::fromUtf8(program.readAllStandardError());
        QVERIFY2(error.contains(reason), qPrintable(error));
    }

    void sigtermStopsItCleanly() {
        QProcess program;
        program.start(QStringLiteral(KELVOR_SIGNAL_PROGRAM), {QStringLiteral("--port"), QStringLiteral("0")});
        QByteArray log;
        QVERIFY(QTest::qWaitFor(
            [&] {
                program.waitForReadyRead(50);
                log += program.readAllStandardError();
                return log.contains("listening on 127.0.0.1:");
            },
            10000));
#ifndef Q_OS_WIN
        // The descriptors it may use are settled before it listens.
        QVERIFY(log.contains("kelvor-signal: open-file limit "));
#endif
        program.terminate();
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QVERIFY(program.readAllStandardError().contains("stopped"));
    }
};

QTEST_GUILESS_MAIN(SignalProgramTest)
#include "signal_program_test.moc"
