/*
 * Runs the signalling program as a child process and judges it from outside: by its exit code, its
 * output, the files it makes and the way it closes desks' connections. Most tests start it in a
 * temporary folder, wait for the line that says it listens, connect desks to the port named there
 * and end it with terminate. What is read from stderr is gone from the QProcess, so a test that
 * needs the whole log keeps adding to the buffer that startListening filled. The exit codes
 * expected are 0 for a clean stop, 1 for a port or data file that cannot be used, 2 for bad
 * arguments and 3 for lost bindings.
 */
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "test_desk.h"

#ifndef Q_OS_WIN
#include <sys/resource.h>
#endif

namespace {

// Started in a fresh working folder, so that the default data folder is a new one.
void startIn(QProcess& program, const QTemporaryDir& folder, const QStringList& arguments) {
    program.setWorkingDirectory(folder.path());
    program.start(QStringLiteral(KELVOR_SIGNAL_PROGRAM), arguments);
}

// Started on a free port; true once it listens, with what it logged so far.
bool startListening(QProcess& program, const QTemporaryDir& folder, QByteArray& log,
                    const QStringList& more = {}) {
    // Port 0 lets the system pick a free one, so callers must read the real port from the log.
    startIn(program, folder, QStringList{QStringLiteral("--port"), QStringLiteral("0")} + more);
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
        // The help is expected on stdout, while the log and the errors are read from stderr.
        const QString help = QString::fromUtf8(program.readAllStandardOutput());
        QVERIFY(help.contains(QStringLiteral("--max-per-address")));
        QVERIFY(help.contains(QStringLiteral("--ring-timeout SECONDS")));
        QVERIFY(help.contains(QStringLiteral("--data-dir DIR")));
        QVERIFY(help.contains(QStringLiteral("--release-after DAYS")));
        QVERIFY(help.contains(QStringLiteral("--server-name HOST[:PORT]")));
    }

    // Qt Test runs failuresExitWithAReason once for each row. PORT_IN_USE and CORRUPT are
    // placeholders, as the real port and folder are known only once the test runs.
    void failuresExitWithAReason_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("unknown flag") << QStringList{"--verbose"} << "unknown option --verbose" << 2;
        QTest::newRow("bad port") << QStringList{"--port", "http"} << "--port must be a number" << 2;
        // One above the upper limit, as is the 36501 days below, so a limit that is off by one
        // would show.
        QTest::newRow("ring time-out too long")
            << QStringList{"--ring-timeout", "601"} << "--ring-timeout must be from 1 to 600 seconds" << 2;
        QTest::newRow("server name with port 0")
            << QStringList{"--server-name", "localhost:0"} << "--server-name must be HOST or HOST:PORT" << 2;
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
        // Lives until the end of the test, so its port is still taken when the program tries to
        // listen on it.
        QTcpServer holder;
        QVERIFY(holder.listen(QHostAddress::LocalHost));
        // Arguments without the placeholder stay as they are, so the same preparation serves every
        // row.
        arguments.replaceInStrings(QStringLiteral("PORT_IN_USE"), QString::number(holder.serverPort()));
        QTemporaryDir folder;
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("corrupt")));
        QFile garbage(folder.filePath(QStringLiteral("corrupt/bindings.sqlite3")));
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        // An SQLite file starts with a fixed header, which a run of x is not. The file lies
        // outside the default data folder, so only the row that passes --data-dir meets it.
        garbage.write(QByteArray(8192, 'x'));
        garbage.close();
        arguments.replaceInStrings(QStringLiteral("CORRUPT"), folder.filePath(QStringLiteral("corrupt")));
        QProcess program;
        startIn(program, folder, arguments);
        QVERIFY(program.waitForFinished(10000));
        // Checked first, as the exit code means nothing after a crash.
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
        // Same working folder, so the same default data folder; port 0 rules out a clash of ports,
        // which would also exit with 1. The first server must keep running until this one has
        // given up.
        startIn(second, folder, {QStringLiteral("--port"), QStringLiteral("0")});
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitCode(), 1);
        const QString error = QString::fromUtf8(second.readAllStandardError());
        QVERIFY2(error.contains(QStringLiteral("bindings.sqlite3 is locked")), qPrintable(error));
        first.terminate();
        QVERIFY(first.waitForFinished(10000));
    }

    // Given a name, the program takes only proofs that name it: a desk that dialled it by its
    // address signed for a name it was not given, as a proof passed on from another server would.
    void aProofMustNameANameTheServerWasGiven() {
        QTemporaryDir folder;
        QProcess program;
        QByteArray log;
        QVERIFY(startListening(program, folder, log,
                               {QStringLiteral("--server-name"), QStringLiteral("localhost")}));
        const qsizetype portAt = log.indexOf("listening on 127.0.0.1:") + 23;
        const int port = log.mid(portAt, log.indexOf('\n', portAt) - portAt).trimmed().toInt();
        QVERIFY(port > 0);
        // Both desks reach the same process on the same port; only the host they dial, and so the
        // name in their proof, differs.
        const auto deskUrl = [port](const QString& host, const QString& deskId) {
            return QUrl(QStringLiteral("ws://%1:%2/desktop?deskId=%3&name=PC&os=windows")
                            .arg(host)
                            .arg(port)
                            .arg(deskId));
        };

        kelvor::test::TestDesk byName(deskUrl(QStringLiteral("localhost"), QStringLiteral("100000001")));
        QVERIFY(byName.waitRegistered());
        kelvor::test::TestDesk byAddress(deskUrl(QStringLiteral("127.0.0.1"), QStringLiteral("100000002")));
        QVERIFY(byAddress.waitClosed());
        QCOMPARE(byAddress.socket().closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);
        QCOMPARE(byAddress.socket().closeReason(), QStringLiteral("proof for another server"));
        QVERIFY(QTest::qWaitFor(
            [&] {
                program.waitForReadyRead(50);
                log += program.readAllStandardError();
                // The log numbers the connections, and this desk is #2 because it dials second:
                // swapping the two desks would break the match.
                return log.contains("desk 100000002 on #2 dialled 127.0.0.1:" + QByteArray::number(port) +
                                    ", not a name of this server");
            },
            5000));
        program.terminate();
        QVERIFY(program.waitForFinished(10000));
    }

#ifndef Q_OS_WIN
    // The attack: a full disk. Past a file-size limit every write of the bindings fails: desks
    // already bound are served, new IDs are told to try again later, and the program exits with 3
    // and the count of bindings it lost.
    void aStoreThatCannotWriteRefusesNewIdsAndExitsWithThree() {
        QTemporaryDir folder;
        {
            // A first run without the limit creates the database, so that the limited run finds a
            // file it can open. It must have exited before the next start, as a running server
            // keeps the file locked.
            QProcess first;
            QByteArray log;
            QVERIFY(startListening(first, folder, log));
            first.terminate();
            QVERIFY(first.waitForFinished(10000));
            QCOMPARE(first.exitCode(), 0);
        }
        QProcess program;
        // Below the size of one page of the write-ahead log: the file can be read, not written.
        program.setChildProcessModifier([] {
            // This runs in the child between fork and exec, so the limit binds the program and not
            // the test. Reading the limits first keeps the hard one as it is; only the soft one is
            // lowered.
            rlimit limit{};
            getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = 4096;
            setrlimit(RLIMIT_FSIZE, &limit);
        });
        QByteArray log;
        QVERIFY(startListening(program, folder, log));
        const qsizetype portAt = log.indexOf("listening on 127.0.0.1:") + 23;
        const int port = log.mid(portAt, log.indexOf('\n', portAt) - portAt).trimmed().toInt();
        const auto deskUrl = [port](const QString& deskId) {
            return QUrl(QStringLiteral("ws://127.0.0.1:%1/desktop?deskId=%2&name=PC&os=windows")
                            .arg(port)
                            .arg(deskId));
        };
        // Adds to the shared log and searches all of it, so a line that arrived during an earlier
        // wait is still found.
        const auto logged = [&](const QByteArray& text) {
            return QTest::qWaitFor(
                [&] {
                    program.waitForReadyRead(50);
                    log += program.readAllStandardError();
                    return log.contains(text);
                },
                5000);
        };

        auto bound = std::make_unique<kelvor::test::TestDesk>(deskUrl(QStringLiteral("100000001")));
        QVERIFY(bound->waitRegistered());
        // The first desk registers before its binding is known to be unwritable. New IDs are
        // refused once a write has failed, so the next desk must wait for this line.
        QVERIFY(logged("cannot store 1 desk bindings, trying again"));
        kelvor::test::TestDesk fresh(deskUrl(QStringLiteral("100000002")));
        QVERIFY(fresh.waitClosed());
        QCOMPARE(int(fresh.socket().closeCode()), 4013);
        QCOMPARE(fresh.socket().closeReason(), QStringLiteral("try again later"));
        QVERIFY(logged("desk 100000002 refused on #2: try again later (desk bindings cannot be stored)"));
        // Taken before the desk is destroyed: only the same key can show that a bound desk is let
        // back in.
        const auto key = bound->key();
        bound.reset();
        // The binding has not reached the disk, so the server must be answering from what it holds
        // in memory.
        kelvor::test::TestDesk back(deskUrl(QStringLiteral("100000001")), std::nullopt, key);
        QVERIFY(back.waitRegistered());

        program.terminate();
        QVERIFY(program.waitForFinished(10000));
        // Writing past the limit raises SIGXFSZ, which ends a process by default and would show
        // here as a crash.
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 3);
        // Lines written during the shutdown are still buffered after the process has ended, and
        // the count is among them. It is 1 and not 2, as the refused desk was never bound.
        log += program.readAllStandardError();
        QVERIFY2(log.contains("kelvor-signal: 1 desk binding could not be stored and is lost"),
                 log.constData());
    }
#endif

    void sigtermStopsItCleanly() {
        QTemporaryDir folder;
        QProcess program;
        QByteArray log;
        QVERIFY(startListening(program, folder, log));
        // The default data folder is made in the working folder.
        QVERIFY(log.contains("desk bindings in kelvor-signal/bindings.sqlite3"));
        QVERIFY(QFile::exists(folder.filePath(QStringLiteral("kelvor-signal/bindings.sqlite3"))));
#ifndef Q_OS_WIN
        // The descriptors it may use are settled before it listens.
        QVERIFY(log.contains("kelvor-signal: open-file limit "));
#endif
        // On Unix this sends SIGTERM. A normal exit with code 0 shows that the program handles the
        // signal rather than being ended by it.
        program.terminate();
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        // Reads only what came after startListening returned, which is where the farewell line
        // must be.
        QVERIFY(program.readAllStandardError().contains("stopped"));
    }
};

// Gives the tests an event loop, which the desks' sockets need, without a display.
QTEST_GUILESS_MAIN(SignalProgramTest)
#include "signal_program_test.moc"
