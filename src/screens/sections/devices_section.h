#pragma once

#include "models/managed_device.h"
#include "screens/sections/placeholder_section.h"

#include <QList>

namespace kelvor {

// The managed computers and servers; for now it keeps the list the shell hands it.
class DevicesSection : public PlaceholderSection {
    Q_OBJECT

public:
    explicit DevicesSection(const QList<ManagedDevice>& devices, QWidget* parent = nullptr);
    const QList<ManagedDevice>& devices() const { return m_devices; }

private:
    QList<ManagedDevice> m_devices;
};

}  // namespace kelvor
