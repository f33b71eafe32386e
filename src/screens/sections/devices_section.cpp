/*
 * Hands a fixed title and description to the placeholder base and keeps its own copy of the device
 * list.
 */
#include "screens/sections/devices_section.h"

namespace kelvor {

DevicesSection::DevicesSection(const QList<ManagedDevice>& devices, QWidget* parent)
    : PlaceholderSection(
          QStringLiteral("Devices"),
          QStringLiteral("Managed computers and servers, filtered by operating system and searched."), parent)
    , m_devices(devices) {
    setObjectName(QStringLiteral("devicesSection"));
}

}  // namespace kelvor
