#pragma once

#include "protocol/access_kind.h"

#include <QString>

namespace kelvor {

// The text a kind of access is shown as, which is also the text it travels as.
QString accessKindText(protocol::AccessKind kind);

// A Desk ID as a label shows it: three groups of three when it has nine characters without its
// spaces, else as given.
QString displayDeskId(const QString& deskId);
// A Desk ID as it travels, is copied and is shared: every space removed.
QString compactDeskId(const QString& deskId);

}  // namespace kelvor
