#pragma once

#include <QString>

namespace kelvor {

// A desk keeps at most this many combining marks on one character of what another desk supplied;
// more stack into a smear over the lines around it.
inline constexpr int kMaxCombiningMarks = 4;

// Text another desk supplied, as this desk shows it: without the characters that show as nothing
// or could make it read as something else (protocol/display_text.h), with at most
// kMaxCombiningMarks marks in a row, and without blanks at either end. The server drops the
// hidden characters too; this side does not rely on that.
QString callerText(const QString& text);

// A name another desk supplied, as this desk shows it: its callerText, or "Remote Device" when
// nothing of it is left to see.
QString callerName(const QString& name);

}  // namespace kelvor
