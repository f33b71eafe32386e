#pragma once

#include <QString>
#include <QStringView>

namespace kelvor {

// Writes one line of the client's log to standard output, flushed at once so the lines of a desk
// that is killed are not lost.
void writeLogLine(const QString& line);

// Text from elsewhere as a log line may quote it: a backslash, every control character and every
// hidden character (protocol/display_text.h) written as an escape (\\, \r, \n, \t, \x1B,
// \u202E, \U000E0041), so no sender can start a line of its own, move the cursor or reorder what
// a reader sees; at most maxChars characters, ended by an ellipsis when cut, never inside an escape.
QString loggedText(QStringView text, qsizetype maxChars);

}  // namespace kelvor
