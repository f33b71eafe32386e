#include "services/log_line.h"

#include <cstdio>

namespace kelvor {

void writeLogLine(const QString& line) {
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

}  // namespace kelvor
