/*
 * Turns raw field text into usable input or nothing, trimming it first so that spaces alone count
 * as blank.
 */
#include "screens/sections/connect/connect_request.h"

#include "services/protocol_text.h"

namespace kelvor {

// value_or() falls back only when an override is missing. An override that is present but blank
// still replaces the field, and the result is nothing.
std::optional<RemoteSessionInputs> resolveConnectRequest(const QString& fieldText,
                                                         protocol::AccessKind selectedProtocol,
                                                         const std::optional<QString>& overrideTarget,
                                                         const std::optional<QString>& overrideType) {
    // Inner spaces stay: a grouped Desk ID is shown grouped, and the client strips them on sending.
    const QString target = overrideTarget.value_or(fieldText).trimmed();
    if (target.isEmpty()) {
        return std::nullopt;
    }
    RemoteSessionInputs inputs;
    // The text " 123 456 789 " gives the target "Desk 123 456 789" and the ip "123 456 789".
    inputs.target = QStringLiteral("Desk ") + target;
    inputs.ip = target;
    inputs.protocol = overrideType.value_or(accessKindText(selectedProtocol));
    return inputs;
}

std::optional<QString> favoriteFromField(const QString& fieldText) {
    const QString name = fieldText.trimmed();
    if (name.isEmpty()) {
        return std::nullopt;
    }
    return name;
}

}  // namespace kelvor
