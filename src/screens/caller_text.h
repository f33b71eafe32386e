#pragma once

#include <QString>

namespace kelvor {

// Text another desk supplied, as this desk shows it: without the characters that could make it
// read as something else (protocol/display_text.h). The server drops them too; this side does
// not rely on that.
QString callerText(const QString& text);

}  // namespace kelvor
