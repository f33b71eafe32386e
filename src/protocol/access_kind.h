#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace kelvor::protocol {

// The kinds of access one desk asks of another, in the order the Connect card offers them.
enum class AccessKind { RemoteDesktop, SshTerminal, SftpFileTransfer };

inline constexpr std::array kAccessKinds{AccessKind::RemoteDesktop, AccessKind::SshTerminal,
                                         AccessKind::SftpFileTransfer};

// The text a kind is shown as and travels as in a call's "protocol".
constexpr std::string_view wireText(AccessKind kind) {
    switch (kind) {
        case AccessKind::RemoteDesktop:
            return "Remote Desktop";
        case AccessKind::SshTerminal:
            return "SSH Terminal";
        case AccessKind::SftpFileTransfer:
            return "SFTP File Transfer";
    }
    return {};
}

// The kind whose text this is exactly (case and spacing count), none for any other text.
constexpr std::optional<AccessKind> accessKindFromWire(std::string_view text) {
    for (const AccessKind kind : kAccessKinds) {
        if (wireText(kind) == text) {
            return kind;
        }
    }
    return std::nullopt;
}

}  // namespace kelvor::protocol
