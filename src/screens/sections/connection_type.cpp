/*
 * Maps each connection type to its fixed English text.
 */
#include "screens/sections/connection_type.h"

namespace kelvor {

QString connectionTypeText(ConnectionType type) {
    switch (type) {
        case ConnectionType::RemoteDesktop:
            return QStringLiteral("Remote Desktop");
        case ConnectionType::SshTerminal:
            return QStringLiteral("SSH Terminal");
        case ConnectionType::SftpFileTransfer:
            return QStringLiteral("SFTP File Transfer");
    }
    // Reached only by a value outside the enumerators, which gives an empty string.
    return {};
}

}  // namespace kelvor
