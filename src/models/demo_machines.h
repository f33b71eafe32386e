#pragma once

#include "models/managed_device.h"

#include <QColor>
#include <QList>
#include <QString>

#include <array>

namespace kelvor {

// One of the four demonstration machines that the screens show, each in its own way.
struct DemoMachine {
    QString name;
    // Upper case, as ManagedDevice compares it.
    QString osType;
    QString ip;
    // The system as a person names it ("Windows 11"), and what the machine is for ("Office").
    QString system;
    QString role;
    // The system's own brand colour: part of the data rather than the theme.
    QColor brandColour;

    // "Office-PC (192.168.1.10)": the name with a detail in brackets.
    QString nameWith(const QString& detail) const {
        return name + QStringLiteral(" (") + detail + QLatin1Char(')');
    }
};

// The one catalogue of the demonstration machines: the screens build what they show from it, and
// the tests take their input from it.
namespace demo_machines {

// The four in their fixed order.
inline const std::array<DemoMachine, 4>& all() {
    static const std::array<DemoMachine, 4> machines{{
        {QStringLiteral("Office-PC"), QStringLiteral("WINDOWS"), QStringLiteral("192.168.1.10"),
         QStringLiteral("Windows 11"), QStringLiteral("Office"), QColor(0x00, 0xAD, 0xEF)},
        {QStringLiteral("Dev-PC"), QStringLiteral("WINDOWS"), QStringLiteral("192.168.1.25"),
         QStringLiteral("Windows 10"), QStringLiteral("Development"), QColor(0x00, 0xAD, 0xEF)},
        {QStringLiteral("Ubuntu-Server"), QStringLiteral("LINUX"), QStringLiteral("10.0.0.15"),
         QStringLiteral("Ubuntu 22.04"), QStringLiteral("Production"), QColor(0xE9, 0x54, 0x20)},
        {QStringLiteral("Backup-Server"), QStringLiteral("LINUX"), QStringLiteral("10.0.0.30"),
         QStringLiteral("Debian 12"), QStringLiteral("Backup"), QColor(0xD7, 0x0A, 0x53)},
    }};
    return machines;
}

inline const DemoMachine& officePc() {
    return all()[0];
}
inline const DemoMachine& devPc() {
    return all()[1];
}
inline const DemoMachine& ubuntuServer() {
    return all()[2];
}
inline const DemoMachine& backupServer() {
    return all()[3];
}

// The list the desktop shell hands the Devices screen.
inline QList<ManagedDevice> managedDevices() {
    QList<ManagedDevice> devices;
    for (const DemoMachine& machine : all()) {
        devices.append({machine.name, machine.osType, machine.ip});
    }
    return devices;
}

}  // namespace demo_machines

}  // namespace kelvor
