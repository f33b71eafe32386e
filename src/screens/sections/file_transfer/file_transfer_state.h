#pragma once

#include "models/file_transfer_records.h"

#include <QColor>
#include <QString>
#include <QStringList>

#include <vector>

namespace kelvor {

// Everything the File Transfer screen remembers while the program runs; nothing is stored.
struct FileTransferSectionState {
    // One of remoteHosts(); the first at start.
    QString selectedRemote;
    // Newest first, no cap.
    std::vector<TransferRow> transfers;
};

// The demonstration content: fixed for the whole run.
const QStringList& remoteHosts();
const std::vector<FileRow>& localFiles();
const std::vector<FileRow>& remoteFiles();
FileTransferSectionState initialFileTransferState();

// What a simulated transfer asks the screen to show.
struct TransferNotice {
    QString text;
    QColor background;
};

// Record a transfer at the front of the queue and say what to announce. A name may be queued
// any number of times.
TransferNotice recordUpload(FileTransferSectionState& state, const QString& name);
TransferNotice recordDownload(FileTransferSectionState& state, const QString& name);
// "Clear Completed" empties the queue, rows still transferring included.
void clearCompleted(FileTransferSectionState& state);

// The text before the first blank of a remote system's label ("Ubuntu-Server").
QString remoteShortName(const QString& remote);

// How a queue row reads and which colours say whether it is done.
QString transferTitle(const TransferRow& row);
QString transferDetail(const TransferRow& row);
bool isUpload(const TransferRow& row);
QColor transferAccent(const TransferRow& row);
QColor transferBarFill(const TransferRow& row);

}  // namespace kelvor
