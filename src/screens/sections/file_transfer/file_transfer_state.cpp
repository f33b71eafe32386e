/*
 * Supplies the file transfer screen's data and the functions that change and describe it.
 * initialFileTransferState() seeds a state with the first remote host and two sample rows.
 * recordUpload() and recordDownload() then put new rows at the front and return the notice to
 * show; they move no file. The title, detail and colour helpers read one row and keep nothing.
 * Rows and helpers are tied together by the status and direction strings, which must match
 * exactly.
 */
#include "screens/sections/file_transfer/file_transfer_state.h"

#include "models/demo_machines.h"
#include "theme/palette.h"

namespace kelvor {

namespace {
const QString kCompleted = QStringLiteral("Completed");
}  // namespace

const QStringList& remoteHosts() {
    // The lambda runs once, on the first call, and later calls return the same list by reference.
    static const QStringList hosts = [] {
        QStringList labels;
        for (const DemoMachine* machine : {&demo_machines::ubuntuServer(), &demo_machines::devPc(),
                                           &demo_machines::officePc(), &demo_machines::backupServer()}) {
            labels.append(machine->nameWith(machine->ip));
        }
        return labels;
    }();
    return hosts;
}

const std::vector<FileRow>& localFiles() {
    static const std::vector<FileRow> rows{
        {QStringLiteral("project_backup_v2.tar.gz"), QStringLiteral("42.8 MB"),
         QStringLiteral("Today 2:30 PM"), false, QStringLiteral("archive")},
        {QStringLiteral("database_schema.sql"), QStringLiteral("1.4 MB"), QStringLiteral("Yesterday"), false,
         QStringLiteral("code")},
        {QStringLiteral("assets_release"), QStringLiteral("12 items"), QStringLiteral("Sep 25"), true,
         QStringLiteral("folder")},
        {QStringLiteral("config.production.env"), QStringLiteral("4.2 KB"), QStringLiteral("Sep 24"), false,
         QStringLiteral("description")},
        {QStringLiteral("ssl_certificate.crt"), QStringLiteral("2.1 KB"), QStringLiteral("Sep 20"), false,
         QStringLiteral("security")},
    };
    return rows;
}

const std::vector<FileRow>& remoteFiles() {
    static const std::vector<FileRow> rows{
        {QStringLiteral("nginx.conf"), QStringLiteral("2.8 KB"), QStringLiteral("Sep 26"), false,
         QStringLiteral("settings")},
        {QStringLiteral("www_html"), QStringLiteral("48 items"), QStringLiteral("Sep 26"), true,
         QStringLiteral("folder")},
        {QStringLiteral("app_logs"), QStringLiteral("124 items"), QStringLiteral("Today 11:00 AM"), true,
         QStringLiteral("folder")},
        {QStringLiteral("docker-compose.yml"), QStringLiteral("3.6 KB"), QStringLiteral("Sep 22"), false,
         QStringLiteral("code")},
        {QStringLiteral("kelvor-agent.log"), QStringLiteral("512 KB"), QStringLiteral("Today 5:12 PM"), false,
         QStringLiteral("insert_drive_file")},
    };
    return rows;
}

FileTransferSectionState initialFileTransferState() {
    FileTransferSectionState state;
    // constFirst() needs a non-empty list. The order of machines in remoteHosts() therefore also
    // decides the starting remote.
    state.selectedRemote = remoteHosts().constFirst();
    const QString ubuntu = demo_machines::ubuntuServer().name;
    state.transfers = {
        {QStringLiteral("database_schema.sql"), QStringLiteral("Upload"), ubuntu, 1.0,
         QStringLiteral("Done (1.4 MB)"), kCompleted},
        {QStringLiteral("project_backup_v2.tar.gz"), QStringLiteral("Upload"), ubuntu, 0.65,
         QStringLiteral("14.2 MB/s"), QStringLiteral("Transferring")},
    };
    return state;
}

QString remoteShortName(const QString& remote) {
    const qsizetype blank = remote.indexOf(QLatin1Char(' '));
    return blank < 0 ? remote : remote.left(blank);
}

// The row takes the short host name while the notice shows the full label. name must not refer to
// a string inside state.transfers, because the insertion shifts the rows before the notice reads
// it.
TransferNotice recordUpload(FileTransferSectionState& state, const QString& name) {
    state.transfers.insert(state.transfers.begin(),
                           {name, QStringLiteral("Upload"), remoteShortName(state.selectedRemote), 0.85,
                            QStringLiteral("18.4 MB/s"), QStringLiteral("Transferring")});
    // One arg() call with both values fills the places in a single pass, so a file name that
    // contains "%2" stays as it is.
    return {QStringLiteral("Uploading \"%1\" to %2 via SFTP...").arg(name, state.selectedRemote),
            palette::primaryBlue};
}

// The row enters already finished, at 1.0 with the completed status, and selectedRemote plays no
// part. As with uploads, name must not live inside state.transfers.
TransferNotice recordDownload(FileTransferSectionState& state, const QString& name) {
    state.transfers.insert(state.transfers.begin(),
                           {name, QStringLiteral("Download"), QStringLiteral("Local Machine"), 1.0,
                            QStringLiteral("Done"), kCompleted});
    return {QStringLiteral("Downloaded \"%1\" to ~/Downloads").arg(name), palette::onlineGreen};
}

void clearCompleted(FileTransferSectionState& state) {
    state.transfers.clear();
}

QString transferTitle(const TransferRow& row) {
    return row.name + QStringLiteral(" (") + row.target + QLatin1Char(')');
}

QString transferDetail(const TransferRow& row) {
    return row.status + QStringLiteral(" \u2022 ") + row.speed;
}

bool isUpload(const TransferRow& row) {
    return row.direction == QStringLiteral("Upload");
}

QColor transferAccent(const TransferRow& row) {
    // Only the exact completed status gives green; any other status text falls to the colour for a
    // row in progress.
    return row.status == kCompleted ? palette::onlineGreen : palette::accentCyan;
}

QColor transferBarFill(const TransferRow& row) {
    return row.status == kCompleted ? palette::onlineGreen : palette::primaryBlue;
}

}  // namespace kelvor
