#pragma once

#include "protocol/access_kind.h"

#include <QColor>
#include <QList>
#include <QString>

namespace kelvor {

// One demonstration device of the Connect screen's "Saved Devices" panel.
struct SavedDevice {
    QString name{};
    // Icon font ligature.
    QString icon{};
    QColor iconColor{};
    QString statusText{};
    // Held for completeness; every card shows the online dot whatever it says.
    bool isOnline = true;
    QString ip{};
    QString tag1{};
    QString tag2{};
};

// The four devices, in their fixed order.
const QList<SavedDevice>& savedDevices();

// The devices whose name, IP or first tag contain the query (name and tag without regard to
// case), sorted by name, or by IP when sortBy is "IP"; both in plain character-code order.
QList<SavedDevice> shownSavedDevices(const QList<SavedDevice>& devices, const QString& searchQuery,
                                     const QString& sortBy);

// Grid columns for the width the device area has: 1, 2 from 540, 4 from 940.
int savedDeviceColumns(int availableWidth);

// What a card's connect action passes on: the name for a desktop, the IP (or the name when
// there is none) for a terminal or file transfer.
QString savedDeviceTarget(const SavedDevice& device, protocol::AccessKind type);

}  // namespace kelvor
