#include "screens/sections/devices/devices_section.h"

#include "screens/remote_session_dialog.h"
#include "screens/sections/devices/add_device_dialog.h"
#include "screens/sections/devices/device_card.h"
#include "screens/sections/devices/device_filter.h"
#include "screens/sections/section_page.h"
#include "theme/palette.h"
#include "widgets/card.h"
#include "widgets/chip_button.h"
#include "widgets/filled_button.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace kelvor {

DevicesSection::DevicesSection(QList<ManagedDevice> devices, SignalingService& signaling, QWidget* parent)
    : StatefulScreen({}, parent)
    , m_signaling(signaling)
    , m_devices(std::move(devices))
    // A lone card keeps the second column open beside it, rather than take the whole row.
    , m_cards(new QWidget, {.spacing = kGridSpacing, .fillerMinimumWidth = DeviceCard::kMinimumWidth}) {
    setObjectName(QStringLiteral("devicesSection"));
    buildPage(makeScrollingPage(this, QStringLiteral("devicesPage")));
    render();
}

void DevicesSection::buildPage(QVBoxLayout* column) {
    QWidget* page = column->parentWidget();
    auto* add = new FilledButton(QStringLiteral("Add Device (Pair QR)"), QStringLiteral("qr_code_scanner"),
                                 FilledButton::Size::Small, page);
    add->setObjectName(QStringLiteral("addDeviceButton"));
    connect(add, &FilledButton::clicked, this, &DevicesSection::showAddDeviceModal);
    QHBoxLayout* heading =
        makeSectionHeading(QStringLiteral("Managed Devices & Systems"), devicesCountLine(m_devices.size()),
                           QStringLiteral("devicesCount"));
    heading->addWidget(add, 0, Qt::AlignVCenter);
    column->addLayout(heading);
    column->addWidget(buildFilterRow(page));

    m_cards.area()->setObjectName(QStringLiteral("devicesGrid"));
    column->addWidget(m_cards.area());
    column->addStretch(1);
    QList<qsizetype> indexes;
    for (qsizetype index = 0; index < m_devices.size(); ++index) {
        indexes.append(index);
    }
    m_cards.setKeys(indexes, [this](qsizetype index) {
        auto* card = new DeviceCard(m_devices.at(index), m_cards.area());
        card->setObjectName(QStringLiteral("deviceCard%1").arg(index));
        connect(card, &DeviceCard::accessRequested, this,
                [this, index](protocol::AccessKind type) { openSession(index, type); });
        return card;
    });
}

QWidget* DevicesSection::buildFilterRow(QWidget* parent) {
    auto* filters = new QWidget(parent);
    auto* row = new QHBoxLayout(filters);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    for (const FilterChip& chip : filterChips(m_devices.size())) {
        row->addWidget(buildFilterChip(chip.key, chip.label, filters), 0, Qt::AlignVCenter);
    }
    row->addStretch(1);
    row->addWidget(buildSearchBox(filters));
    return filters;
}

ChipButton* DevicesSection::buildFilterChip(const QString& key, const QString& label, QWidget* parent) {
    auto* chip = new ChipButton(label, selectableLook(false, palette::surface, palette::border), parent);
    chip->setCheckedLook(selectableLook(true, palette::surface, palette::border));
    chip->setCheckedByOwner();
    chip->setObjectName(QStringLiteral("filterChip_") + key);
    connect(chip, &ChipButton::clicked, this,
            [this, key] { update([&key](DevicesSectionState& state) { state.selectedFilter = key; }); });
    m_chips.emplace_back(key, chip);
    return chip;
}

QWidget* DevicesSection::buildSearchBox(QWidget* parent) {
    const SearchBox search = makeSearchBox(QStringLiteral("deviceSearchField"), parent);
    search.box->setFixedSize(kSearchBoxSize);
    search.box->contentLayout()->setContentsMargins(10, 0, 8, 0);
    m_searchField = search.field;
    connect(m_searchField, &QLineEdit::textChanged, this, [this](const QString& text) {
        update([&text](DevicesSectionState& state) { state.searchQuery = text; });
    });
    return search.box;
}

void DevicesSection::showAddDeviceModal() {
    AddDeviceDialog::open(this);
}

void DevicesSection::openSession(qsizetype deviceIndex, protocol::AccessKind type) {
    // Not awaited: the dialog reports the outcome itself, and nothing here changes when it closes.
    RemoteSessionDialog::open(this, deviceSessionInputs(m_devices.at(deviceIndex), type), m_signaling);
}

void DevicesSection::render() {
    for (const auto& [key, chip] : m_chips) {
        chip->setChecked(key == m_state.selectedFilter);
    }
    // Only text set from outside is written back: rewriting what was just typed would move the cursor.
    if (m_searchField->text() != m_state.searchQuery) {
        m_searchField->setText(m_state.searchQuery);
    }
    m_cards.show(shownDevices(m_devices, m_state), 2);
}

}  // namespace kelvor
