/*
 * Strips plain spaces from a copy: "123 456 789" becomes "123456789".
 */
#include "screens/sections/compact_desk_id.h"

namespace kelvor {

QString compactDeskId(const QString& formattedDeskId) {
    return QString(formattedDeskId).remove(QLatin1Char(' '));
}

}  // namespace kelvor
