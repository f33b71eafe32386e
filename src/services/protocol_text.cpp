/*
 * Thin Qt wrappers over the protocol types, which hold the wire text and Desk ID spacing rules.
 */
#include "services/protocol_text.h"

#include "protocol/desk_id.h"

namespace kelvor {

QString accessKindText(protocol::AccessKind kind) {
    const std::string_view text = protocol::wireText(kind);
    // The length is passed because a string_view need not be null-terminated.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString displayDeskId(const QString& deskId) {
    return QString::fromStdString(protocol::DeskId(deskId.toStdString()).grouped());
}

QString compactDeskId(const QString& deskId) {
    return QString::fromStdString(protocol::DeskId(deskId.toStdString()).compact());
}

}  // namespace kelvor
