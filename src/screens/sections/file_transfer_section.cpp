/*
 * Passes a fixed title and caption to the placeholder base, which builds the page, then sets the
 * object name.
 */
#include "screens/sections/file_transfer_section.h"

namespace kelvor {

FileTransferSection::FileTransferSection(QWidget* parent)
    : PlaceholderSection(QStringLiteral("File Transfer"),
                         QStringLiteral("Local and remote file panes and the transfer queue."), parent) {
    setObjectName(QStringLiteral("fileTransferSection"));
}

}  // namespace kelvor
