#pragma once

#include <QString>

#include <array>

namespace kelvor {

// The three kinds of access one desk asks of another, in the order the Connect card offers them.
enum class ConnectionType { RemoteDesktop, SshTerminal, SftpFileTransfer };

inline constexpr std::array kConnectionTypes{ConnectionType::RemoteDesktop, ConnectionType::SshTerminal,
                                             ConnectionType::SftpFileTransfer};

// The text each kind is shown and travels as.
QString connectionTypeText(ConnectionType type);

}  // namespace kelvor
