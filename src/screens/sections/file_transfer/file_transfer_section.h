#pragma once

#include "screens/sections/file_transfer/file_transfer_state.h"
#include "screens/stateful_screen.h"
#include "widgets/card_list.h"

#include <QWidget>

namespace kelvor {

class ElidedLabel;
class Selector;
class TransferRowView;

// File transfer between this computer and a remote system, as fixed demonstration content: two
// file panes, a selector of remote systems and the transfer queue. Sending or getting only adds
// a row and a short message; nothing is read, written or sent.
class FileTransferSection : public StatefulScreen<FileTransferSectionState> {
    Q_OBJECT

public:
    // How long the upload and download messages stay.
    static constexpr int kMessageDurationMs = 2000;

    explicit FileTransferSection(QWidget* parent = nullptr);

    // A simulated upload of a local file to the selected remote system.
    void triggerUpload(const QString& name);
    // A simulated download of a remote file to this computer.
    void triggerDownload(const QString& name);

private:
    QWidget* buildPage();
    QWidget* buildHeader();
    QWidget* buildPane(bool isLocal);
    QWidget* buildFileRow(const FileRow& row, bool isLocal);
    QWidget* buildQueue();
    void announce(const TransferNotice& notice);
    void render() override;

    Selector* m_remoteSelector = nullptr;
    ElidedLabel* m_remoteTitle = nullptr;
    // One view per queue row, keyed by its place in the queue: grown and shrunk at the end only.
    CardList<qsizetype, TransferRowView> m_transferViews;
};

}  // namespace kelvor
