#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Started in a fresh working folder, so that the default data folder is a new one.
void startIn(QProcess& program, const QTemporaryDir& folder, const QStringList& arguments) {
    program.setWorkingDirectory(folder.path());
    program.start(QStringLiteral(KELVOR_SIGNAL_PROGRAM), arguments);
}

// Started on a free port; true once it listens, with what it logged so far.
bool startListening(QProcess& program, const QTemporaryDir& folder, QByteArray& log) {
    startIn(program, folder, {QStringLiteral("--port"), QStringLiteral("0")});
    return QTest::qWaitFor(
        [&] {
            program.waitForReadyRead(50);
            log += program.readAllStandardError();
            return log.contains("listening on 127.0.0.1:");
        },
        10000);
}

}  // namespace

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
        QVERIFY(help.contains(QStringLiteral("--data-dir DIR")));
        QVERIFY(help.contains(QStringLiteral("--release-after DAYS")));
    }

    void failuresExitWithAReason_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("unknown flag") << QStringList{"--verbose"} << "unknown option --verbose" << 2;
        QTest::newRow("bad port") << QStringList{"--port", "http"} << "--port must be a number" << 2;
        QTest::newRow("ring time-out too long")
            << QStringList{"--ring-timeout", "601"} << "--ring-timeout must be from 1 to 600 seconds" << 2;
        QTest::newRow("release time too long")
            << QStringList{"--release-after", "36501"} << "--release-after must be from 1 to 36500 days" << 2;
        QTest::newRow("port in use") << QStringList{"--port", "PORT_IN_USE"} << "Address already in use" << 1;
        QTest::newRow("corrupt data file")
            << QStringList{"--port", "0", "--data-dir", "CORRUPT"} << "bindings.sqlite3 is corrupt" << 1;
    }
    void failuresExitWithAReason() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, reason);
        QFETCH(int, exitCode);
        QTcpServer holder;
        QVERIFY(holder.listen(QHostAddress::LocalHost));
        arguments.replaceInStrings(QStringLiteral("PORT_IN_USE"), QString::number(holder.serverPort()));
        QTemporaryDir folder;
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("corrupt")));
        QFile garbage(folder.filePath(QStringLiteral("corrupt/bindings.sqlite3")));
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        garbage.write(QByteArray(8192, 'x'));
        garbage.close();
        arguments.replaceInStrings(QStringLiteral("CORRUPT"), folder.filePath(QStringLiteral("corrupt")));
        QProcess program;
        startIn(program, folder, arguments);
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), exitCode);
        const QString error = QString::fromUtf8(program.readAllStandardError());
        QVERIFY2(error.contains(reason), qPrintable(error));
    }

    void aDataFolderInUseByAnotherServerFailsTheStart() {
        QTemporaryDir folder;
        QProcess first;
        QByteArray log;
        QVERIFY(startListening(first, folder, log));
        QProcess second;
        startIn(second, folder, {QStringLiteral("--port"), QStringLiteral("0")});
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitCode(), 1);
        const QString error = QString::fromUtf8(second.readAllStandardError());
        QVERIFY2(error.contains(QStringLiteral("bindings.sqlite3 is locked")), qPrintable(error));
        first.terminate();
        QVERIFY(first.waitForFinished(10000));
    }

    void sigtermStopsItCleanly() {
        QTemporaryDir folder;
        QProcess program;
        QByteArray log;
        QVERIFY(startListening(program, folder, log));
        // The default data folder is made in the working folder.
        QVERIFY(log.contains("0 desk bindings read from kelvor-signal/bindings.sqlite3"));
        QVERIFY(QFile::exists(folder.filePath(QStringLiteral("kelvor-signal/bindings.sqlite3"))));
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
