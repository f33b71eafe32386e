/*
 * Reads this process's resident memory from procfs and picks percentiles out of a set of samples.
 */
#pragma once

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace bench {

// VmRSS of this process, in MiB.
inline double residentMiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
        }
    }
    return 0;
}

// Needs at least one value. Rounds to the nearest rank: ten values at 0.9 give 0.9 * 9 + 0.5 =
// 8.6, so index 8.
inline double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[index];
}

}  // namespace bench
