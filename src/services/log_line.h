#pragma once

#include <QString>

namespace kelvor {

// Writes one line of the client's log to standard output, flushed at once so the lines of a desk
// that is killed are not lost.
void writeLogLine(const QString& line);

}  // namespace kelvor
