/*
 * A function-local static takes Qt's answer once, even when first calls coincide.
 */
#include "services/host_name.h"

#include <QSysInfo>

namespace kelvor {

QString hostName() {
    static const QString name = QSysInfo::machineHostName();
    return name;
}

}  // namespace kelvor
