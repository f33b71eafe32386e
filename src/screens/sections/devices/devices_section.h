#pragma once

#include "models/managed_device.h"
#include "protocol/access_kind.h"
#include "screens/sections/devices/devices_section_state.h"
#include "screens/stateful_screen.h"
#include "services/signaling_service.h"
#include "widgets/card_list.h"

#include <QList>
#include <QWidget>

#include <utility>
#include <vector>

class QLineEdit;
class QVBoxLayout;

namespace kelvor {

class ChipButton;
class DeviceCard;

// The managed computers and servers as a grid of cards, narrowed by a system chip and a search
// text. It only reads the list it is given; every connection goes through the session dialog,
// which receives the signaling client from here.
class DevicesSection : public StatefulScreen<DevicesSectionState> {
    Q_OBJECT

public:
    static constexpr int kGridSpacing = 14;
    static constexpr QSize kSearchBoxSize{220, 34};

    explicit DevicesSection(QList<ManagedDevice> devices,
                            SignalingService& signaling = SignalingService::instance(),
                            QWidget* parent = nullptr);

    const QList<ManagedDevice>& devices() const { return m_devices; }
    void showAddDeviceModal();

    // Two columns while two cards of their least width fit the grid's width, else one.
    static int gridColumns(int gridWidth);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildPage(QVBoxLayout* column);
    QWidget* buildFilterRow(QWidget* parent);
    ChipButton* buildFilterChip(const QString& key, const QString& label, QWidget* parent);
    QWidget* buildSearchBox(QWidget* parent);
    void openSession(qsizetype deviceIndex, protocol::AccessKind type);
    void render() override;

    SignalingService& m_signaling;
    const QList<ManagedDevice> m_devices;

    std::vector<std::pair<QString, ChipButton*>> m_chips;
    QLineEdit* m_searchField = nullptr;
    // One card per device, keyed by its place in the list; the grid shows those that pass.
    CardList<qsizetype, DeviceCard> m_cards;
};

}  // namespace kelvor
