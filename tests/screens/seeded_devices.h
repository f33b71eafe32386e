#pragma once

#include "models/managed_device.h"

#include <QList>

namespace kelvor::test {

// The four managed devices the shell hands the Devices screen, written out again.
inline QList<ManagedDevice> seededDevices() {
    return {
        {QStringLiteral("Office-PC"), QStringLiteral("WINDOWS"), QStringLiteral("192.168.1.10")},
        {QStringLiteral("Dev-PC"), QStringLiteral("WINDOWS"), QStringLiteral("192.168.1.25")},
        {QStringLiteral("Ubuntu-Server"), QStringLiteral("LINUX"), QStringLiteral("10.0.0.15")},
        {QStringLiteral("Backup-Server"), QStringLiteral("LINUX"), QStringLiteral("10.0.0.30")},
    };
}

}  // namespace kelvor::test
