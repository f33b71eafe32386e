#pragma once

#include <QString>

namespace kelvor {

// One file or folder of a pane on the File Transfer screen.
struct FileRow {
    QString name;
    // As displayed: "42.8 MB", or the number of items of a folder.
    QString size;
    // Held but not shown.
    QString date;
    bool isDir = false;
    // Ligature name of the row's glyph.
    QString icon;

    friend bool operator==(const FileRow&, const FileRow&) = default;
};

// One row of the transfer queue. Rows never advance: what is recorded is what is shown.
struct TransferRow {
    QString name;
    // "Upload" or "Download".
    QString direction;
    // A remote system's short name, or "Local Machine".
    QString target;
    // 0.0 to 1.0.
    double progress = 0.0;
    // A speed ("14.2 MB/s") or a result ("Done").
    QString speed;
    // "Completed" or "Transferring".
    QString status;

    friend bool operator==(const TransferRow&, const TransferRow&) = default;
};

}  // namespace kelvor
