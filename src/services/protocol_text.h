#pragma once

#include "protocol/access_kind.h"

#include <QString>

namespace kelvor {

// The text a kind of access is shown as, which is also the text it travels as.
QString accessKindText(protocol::AccessKind kind);

}  // namespace kelvor
