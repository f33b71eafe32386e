#include "services/protocol_text.h"

namespace kelvor {

QString accessKindText(protocol::AccessKind kind) {
    const std::string_view text = protocol::wireText(kind);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace kelvor
