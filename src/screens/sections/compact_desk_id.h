#pragma once

#include <QString>

namespace kelvor {

// The Desk ID as sent and encoded: the formatted one with every space removed, nothing else changed.
QString compactDeskId(const QString& formattedDeskId);

}  // namespace kelvor
