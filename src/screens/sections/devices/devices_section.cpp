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

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace kelvor {

DevicesSection::DevicesSection(QList<ManagedDevice> devices, SignalingService& signaling, QWidget* parent)
    : StatefulScreen({}, parent), m_signaling(signaling), m_devices(std::move(devices)) {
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

    m_grid = new QGridLayout;
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setSpacing(kGridSpacing);
    m_grid->setColumnStretch(0, 1);
    m_grid->setColumnStretch(1, 1);
    for (qsizetype index = 0; index < m_devices.size(); ++index) {
        auto* card = new DeviceCard(m_devices.at(index), page);
        card->setObjectName(QStringLiteral("deviceCard%1").arg(index));
        card->hide();
        connect(card, &DeviceCard::accessRequested, this,
                [this, index](protocol::AccessKind type) { openSession(index, type); });
        m_cards.append(card);
    }
    m_gridFiller = new QWidget(page);
    m_gridFiller->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_gridFiller->setMinimumWidth(DeviceCard::kMinimumWidth);
    m_gridFiller->hide();
    column->addLayout(m_grid);
    column->addStretch(1);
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
    chip->setCheckable(true);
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
    const QList<qsizetype> shown = shownDevices(m_devices, m_state);
    if (shown == m_shown) {
        return;
    }
    m_shown = shown;
    for (DeviceCard* card : m_cards) {
        m_grid->removeWidget(card);
        card->hide();
    }
    for (qsizetype position = 0; position < shown.size(); ++position) {
        DeviceCard* card = m_cards.at(shown.at(position));
        m_grid->addWidget(card, static_cast<int>(position / 2), static_cast<int>(position % 2));
        card->show();
    }
    m_grid->removeWidget(m_gridFiller);
    m_gridFiller->setVisible(shown.size() == 1);
    if (shown.size() == 1) {
        m_grid->addWidget(m_gridFiller, 0, 1);
    }
}

}  // namespace kelvor
