/*
 * Tests the file transfer logic without any widget: the fixed file and host lists, the texts and
 * colours derived from a queue row, and the operations that change the state. Each test takes its
 * own copy of the initial state and passes it by reference to the record and clear functions,
 * which modify it in place. Recording also returns a notice with the message to show. Together the
 * tests hold the queue to newest first, with older rows left as they were.
 */
#include "screens/sections/file_transfer/file_transfer_state.h"

#include <QTest>

using kelvor::FileRow;
using kelvor::FileTransferSectionState;
using kelvor::TransferNotice;
using kelvor::TransferRow;

// Lets a TransferRow travel through a QVariant, which the test table's addColumn and QFETCH rely
// on. The macro has to stand at global scope, outside any namespace.
Q_DECLARE_METATYPE(TransferRow)

namespace {

const QColor kOnlineGreen(0x00, 0xF0, 0x76);
const QColor kAccentCyan(0x00, 0xE5, 0xFF);
const QColor kPrimaryBlue(0x00, 0x66, 0xFF);

// Flattens each row to one string, such as "assets_release|12 items|Sep 25|dir", so that a single
// list comparison covers every field and the order. For a folder the size field holds an item
// count.
QStringList names(const std::vector<FileRow>& rows) {
    QStringList result;
    for (const FileRow& row : rows) {
        result << row.name + QLatin1Char('|') + row.size + QLatin1Char('|') + row.date + QLatin1Char('|') +
                      (row.isDir ? QStringLiteral("dir") : QStringLiteral("file"));
    }
    return result;
}

}  // namespace

class TestFileTransferState : public QObject {
    Q_OBJECT

private slots:
    void fixedContent();
    void initialQueueReadsAndColours();
    void operationsAddARowAtTheFront_data();
    void operationsAddARowAtTheFront();
    void clearRemovesEveryRow();
    void sameFileTwiceAddsTwoRows();
    void changingTheRemoteOnlyAffectsLaterUploads();
};

void TestFileTransferState::fixedContent() {
    QCOMPARE(kelvor::remoteHosts(), (QStringList{"Ubuntu-Server (10.0.0.15)", "Dev-PC (192.168.1.25)",
                                                 "Office-PC (192.168.1.10)", "Backup-Server (10.0.0.30)"}));
    QCOMPARE(
        names(kelvor::localFiles()),
        (QStringList{"project_backup_v2.tar.gz|42.8 MB|Today 2:30 PM|file",
                     "database_schema.sql|1.4 MB|Yesterday|file", "assets_release|12 items|Sep 25|dir",
                     "config.production.env|4.2 KB|Sep 24|file", "ssl_certificate.crt|2.1 KB|Sep 20|file"}));
    QCOMPARE(names(kelvor::remoteFiles()),
             (QStringList{"nginx.conf|2.8 KB|Sep 26|file", "www_html|48 items|Sep 26|dir",
                          "app_logs|124 items|Today 11:00 AM|dir", "docker-compose.yml|3.6 KB|Sep 22|file",
                          "kelvor-agent.log|512 KB|Today 5:12 PM|file"}));
    // The initial selection is the first entry of remoteHosts().
    QCOMPARE(kelvor::initialFileTransferState().selectedRemote, QStringLiteral("Ubuntu-Server (10.0.0.15)"));
}

void TestFileTransferState::initialQueueReadsAndColours() {
    const FileTransferSectionState state = kelvor::initialFileTransferState();
    QCOMPARE(state.transfers.size(), std::size_t{2});

    // A reference into the state's vector, valid because nothing in this test changes the queue.
    const TransferRow& done = state.transfers[0];
    QCOMPARE(kelvor::transferTitle(done), QStringLiteral("database_schema.sql (Ubuntu-Server)"));
    QCOMPARE(kelvor::transferDetail(done), QStringLiteral("Completed \u2022 Done (1.4 MB)"));
    QVERIFY(kelvor::isUpload(done));
    QCOMPARE(done.progress, 1.0);
    // Text accent and bar fill are separate functions. They agree for a completed row and differ
    // for a running one, checked further down.
    QCOMPARE(kelvor::transferAccent(done), kOnlineGreen);
    QCOMPARE(kelvor::transferBarFill(done), kOnlineGreen);

    const TransferRow& running = state.transfers[1];
    QCOMPARE(kelvor::transferTitle(running), QStringLiteral("project_backup_v2.tar.gz (Ubuntu-Server)"));
    QCOMPARE(kelvor::transferDetail(running), QStringLiteral("Transferring \u2022 14.2 MB/s"));
    // Progress is a fraction of 1, so this row is 65 percent done.
    QCOMPARE(running.progress, 0.65);
    QCOMPARE(kelvor::transferAccent(running), kAccentCyan);
    QCOMPARE(kelvor::transferBarFill(running), kPrimaryBlue);
}

// Qt Test calls this before the test of the same name and then runs that test once per row. The
// columns must match the QFETCH names and types there.
void TestFileTransferState::operationsAddARowAtTheFront_data() {
    QTest::addColumn<QString>("remote");
    QTest::addColumn<bool>("upload");
    QTest::addColumn<QString>("name");
    QTest::addColumn<TransferRow>("row");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QColor>("background");

    QTest::newRow("upload, another remote selected")
        << "Office-PC (192.168.1.10)" << true << "config.production.env"
        << TransferRow{"config.production.env", "Upload", "Office-PC", 0.85, "18.4 MB/s", "Transferring"}
        << "Uploading \"config.production.env\" to Office-PC (192.168.1.10) via SFTP..." << kPrimaryBlue;
    // A folder gets the same fixed progress and speed as a file.
    QTest::newRow("upload of a folder")
        << "Ubuntu-Server (10.0.0.15)" << true << "assets_release"
        << TransferRow{"assets_release", "Upload", "Ubuntu-Server", 0.85, "18.4 MB/s", "Transferring"}
        << "Uploading \"assets_release\" to Ubuntu-Server (10.0.0.15) via SFTP..." << kPrimaryBlue;
    // The "%1" in the name must come through untouched. Were the message built by chained arg()
    // calls, the inserted "%1" would be taken as the next placeholder and the remote would land
    // inside the name: "a Backup-Server b". The name is in neither file list, so recording does
    // not require a known file.
    QTest::newRow("remote label without a blank is its own short name")
        << "Backup-Server" << true << "a %1 b"
        << TransferRow{"a %1 b", "Upload", "Backup-Server", 0.85, "18.4 MB/s", "Transferring"}
        << "Uploading \"a %1 b\" to Backup-Server via SFTP..." << kPrimaryBlue;
    // The selected remote appears in neither the row nor the message of a download.
    QTest::newRow("get on a folder") << "Dev-PC (192.168.1.25)" << false << "www_html"
                                     << TransferRow{"www_html", "Download", "Local Machine",
                                                    1.0,        "Done",     "Completed"}
                                     << "Downloaded \"www_html\" to ~/Downloads" << kOnlineGreen;
}

void TestFileTransferState::operationsAddARowAtTheFront() {
    QFETCH(QString, remote);
    QFETCH(bool, upload);
    QFETCH(QString, name);
    QFETCH(TransferRow, row);
    QFETCH(QString, message);
    QFETCH(QColor, background);

    FileTransferSectionState state = kelvor::initialFileTransferState();
    // A copy, since the call below changes the state's own vector.
    const std::vector<TransferRow> before = state.transfers;
    state.selectedRemote = remote;
    const TransferNotice notice =
        upload ? kelvor::recordUpload(state, name) : kelvor::recordDownload(state, name);

    // A failed size check leaves the test here. That keeps the std::equal below in range, as it
    // reads before.size() elements starting at the second row.
    QCOMPARE(state.transfers.size(), before.size() + 1);
    QCOMPARE(state.transfers.front(), row);
    // The old rows have moved down by one place, with their order and contents kept.
    QVERIFY(std::equal(before.begin(), before.end(), state.transfers.begin() + 1));
    QCOMPARE(notice.text, message);
    QCOMPARE(notice.background, background);
    // Recording a transfer must not alter the selection.
    QCOMPARE(state.selectedRemote, remote);
}

void TestFileTransferState::clearRemovesEveryRow() {
    FileTransferSectionState state = kelvor::initialFileTransferState();
    kelvor::recordUpload(state, QStringLiteral("nginx.conf"));
    // Makes sure an unfinished row is present, so that the empty queue afterwards shows that
    // clearing takes rows of every status.
    QVERIFY(std::any_of(state.transfers.begin(), state.transfers.end(),
                        [](const TransferRow& row) { return row.status == QStringLiteral("Transferring"); }));
    kelvor::clearCompleted(state);
    QVERIFY(state.transfers.empty());
    // Clearing an empty queue is allowed and leaves it empty.
    kelvor::clearCompleted(state);
    QVERIFY(state.transfers.empty());
}

void TestFileTransferState::sameFileTwiceAddsTwoRows() {
    FileTransferSectionState state = kelvor::initialFileTransferState();
    // Rows are not merged by name: two initial rows plus two identical uploads make four, with the
    // equal pair at the front.
    kelvor::recordUpload(state, QStringLiteral("ssl_certificate.crt"));
    kelvor::recordUpload(state, QStringLiteral("ssl_certificate.crt"));
    QCOMPARE(state.transfers.size(), std::size_t{4});
    QCOMPARE(state.transfers[0], state.transfers[1]);
    QCOMPARE(kelvor::transferTitle(state.transfers[0]),
             QStringLiteral("ssl_certificate.crt (Ubuntu-Server)"));
}

void TestFileTransferState::changingTheRemoteOnlyAffectsLaterUploads() {
    FileTransferSectionState state = kelvor::initialFileTransferState();
    kelvor::recordUpload(state, QStringLiteral("database_schema.sql"));
    // Taken after the first upload, so it holds three rows, the newest aimed at Ubuntu-Server.
    const std::vector<TransferRow> before = state.transfers;
    const std::vector<FileRow> remoteRows = kelvor::remoteFiles();
    state.selectedRemote = QStringLiteral("Dev-PC (192.168.1.25)");
    // A row stores its target when it is recorded. Were the target looked up from the current
    // selection, this row would now follow the new remote.
    QCOMPARE(state.transfers, before);
    QCOMPARE(kelvor::remoteFiles(), remoteRows);
    kelvor::recordUpload(state, QStringLiteral("database_schema.sql"));
    // The newest row is at index 0 and the earlier upload has moved to index 1, each with the
    // remote that was selected when it was recorded.
    QCOMPARE(state.transfers[0].target, QStringLiteral("Dev-PC"));
    QCOMPARE(state.transfers[1].target, QStringLiteral("Ubuntu-Server"));
}

// Runs without an application object, which plain functions on values do not need. A test that
// creates widgets here would need QTEST_MAIN.
QTEST_APPLESS_MAIN(TestFileTransferState)
#include "test_file_transfer_state.moc"
