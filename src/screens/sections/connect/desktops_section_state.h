#pragma once

#include "models/demo_machines.h"
#include "protocol/access_kind.h"

#include <QSet>
#include <QString>

namespace kelvor {

// Everything the Connect screen remembers while the program runs; nothing of it is stored.
struct DesktopsSectionState {
    // This desk's own ID as the shell last handed it, as written: the labels group it.
    QString deskId;
    // The selected connection type button.
    protocol::AccessKind selectedProtocol = protocol::AccessKind::RemoteDesktop;
    // Text of the field "Enter Desk ID or IP address".
    QString targetField;
    // Saved devices: the search text last typed, the sort key ("Name" or "IP") and the view mode.
    QString searchQuery;
    QString sortBy = QStringLiteral("Name");
    bool isGridView = true;
    // Device names marked with a star, compared exactly (case included).
    QSet<QString> favorites{demo_machines::officePc().name};
};

}  // namespace kelvor
