#pragma once

#include "models/managed_device.h"
#include "protocol/access_kind.h"
#include "widgets/card.h"

namespace kelvor {

// One managed device on the Devices screen: its system icon, name and address, the Online badge,
// the unattended-access strip and the three buttons that ask for a kind of access. It keeps no
// state: the screen decides what a button opens.
class DeviceCard : public Card {
    Q_OBJECT

public:
    static constexpr int kHeight = 180;
    // Room for the three buttons side by side.
    static constexpr int kMinimumWidth = 320;

    explicit DeviceCard(const ManagedDevice& device, QWidget* parent = nullptr);

signals:
    void accessRequested(kelvor::protocol::AccessKind type);

private:
    QWidget* buildTopRow(const ManagedDevice& device);
    QWidget* buildUnattendedStrip();
    void addAccessButton(QLayout* row, protocol::AccessKind type, const QString& label,
                         const QString& iconName, const QString& objectName);
};

}  // namespace kelvor
