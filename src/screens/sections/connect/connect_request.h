#pragma once

#include "protocol/access_kind.h"
#include "services/remote_session_state.h"

#include <QString>

#include <optional>

namespace kelvor {

// What the Connect card's handleConnect decides: the session dialog's inputs for an outgoing
// call, or nothing when the target is blank (the caller then shows the warning).
std::optional<RemoteSessionInputs> resolveConnectRequest(const QString& fieldText,
                                                         protocol::AccessKind selectedProtocol,
                                                         const std::optional<QString>& overrideTarget = {},
                                                         const std::optional<QString>& overrideType = {});

// The star button: the trimmed field text to add to the favourites, or nothing when blank.
std::optional<QString> favoriteFromField(const QString& fieldText);

}  // namespace kelvor
