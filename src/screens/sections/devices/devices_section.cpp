/*
 * Builds the Devices page once and afterwards only changes which cards are visible. A chip or the
 * search field writes its value into the state through update(), and render() brings the chips,
 * the field and the grid in line with that state. Cards are identified by their position in the
 * constant device list, so the same number links a filter result, a card and the session it opens.
 * The grid's width decides the number of columns, both on render and on resize.
 */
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
#include "widgets/split_row.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace kelvor {

// The page has to be built before render(), which uses the search field, the chips and the card
// area without checking that they exist.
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
    // The count is that of the full list and is set once, so filtering does not change it.
    column->addWidget(makeSectionHeading(QStringLiteral("Managed Devices & Systems"),
                                         devicesCountLine(m_devices.size()), {add},
                                         QStringLiteral("devicesCount")));
    column->addWidget(buildFilterRow(page));

    m_cards.area()->setObjectName(QStringLiteral("devicesGrid"));
    // The columns follow the width rather than hold it: two cards' least width would keep a
    // narrow window from taking the grid down to one column.
    m_cards.area()->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The grid's own resizes arrive in eventFilter(), which refits the columns.
    m_cards.area()->installEventFilter(this);
    column->addWidget(m_cards.area());
    column->addStretch(1);
    QList<qsizetype> indexes;
    for (qsizetype index = 0; index < m_devices.size(); ++index) {
        indexes.append(index);
    }
    // Every device gets a key here, whatever the filter says; render() later picks the keys to
    // show. The position is captured by value and stays valid because m_devices is const.
    m_cards.setKeys(indexes, [this](qsizetype index) {
        auto* card = new DeviceCard(m_devices.at(index), m_cards.area());
        // Numbered by place in the list, not in the grid: if only the second device passes the
        // filter, its card is still "deviceCard1".
        card->setObjectName(QStringLiteral("deviceCard%1").arg(index));
        connect(card, &DeviceCard::accessRequested, this,
                [this, index](protocol::AccessKind type) { openSession(index, type); });
        return card;
    });
}

QWidget* DevicesSection::buildFilterRow(QWidget* parent) {
    auto* chips = new QWidget;
    auto* row = new QHBoxLayout(chips);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    for (const FilterChip& chip : filterChips(m_devices.size())) {
        row->addWidget(buildFilterChip(chip.key, chip.label, chips), 0, Qt::AlignVCenter);
    }
    row->addStretch(1);
    // The search box goes below the chips when the row cannot hold both.
    auto* filters = new SplitRow(chips, buildSearchBox(nullptr), SplitRow::Shares::TrailingAtItsSize, parent);
    filters->setSpacing(12, 12);
    return filters;
}

// Creates the chip with its unselected look, then gives it the selected one. The key is copied
// into the click handler because the array from filterChips() that it refers to is gone once the
// row is built.
ChipButton* DevicesSection::buildFilterChip(const QString& key, const QString& label, QWidget* parent) {
    auto* chip = new ChipButton(label, selectableLook(false, palette::surface, palette::border), parent);
    chip->setCheckedLook(selectableLook(true, palette::surface, palette::border));
    chip->setCheckedByOwner();
    chip->setObjectName(QStringLiteral("filterChip_") + key);
    connect(chip, &ChipButton::clicked, this,
            [this, key] { update([&key](DevicesSectionState& state) { state.selectedFilter = key; }); });
    // render() goes through this list to check the chip whose key equals the selected filter.
    m_chips.emplace_back(key, chip);
    return chip;
}

QWidget* DevicesSection::buildSearchBox(QWidget* parent) {
    const SearchBox search = makeSearchBox(QStringLiteral("deviceSearchField"), parent);
    search.box->setFixedSize(kSearchBoxSize);
    search.box->contentLayout()->setContentsMargins(10, 0, 8, 0);
    m_searchField = search.field;
    // textChanged also fires when render() sets the text. The handler then stores the same text
    // again, after which field and state agree and nothing more is written.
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

// The spacing counts once, between the two cards: 2 * 320 + 14 = 654, so a width of 654 gives two
// columns and 653 gives one.
int DevicesSection::gridColumns(int gridWidth) {
    return gridWidth >= 2 * DeviceCard::kMinimumWidth + kGridSpacing ? 2 : 1;
}

// Only resizes of the card area are acted on. The event still goes to the base class, so the area
// handles its own resize as usual.
bool DevicesSection::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_cards.area() && event->type() == QEvent::Resize) {
        m_cards.fitWidth(m_cards.area()->width());
    }
    return StatefulScreen::eventFilter(watched, event);
}

void DevicesSection::render() {
    for (const auto& [key, chip] : m_chips) {
        chip->setChecked(key == m_state.selectedFilter);
    }
    // Only text set from outside is written back: rewriting what was just typed would move the cursor.
    if (m_searchField->text() != m_state.searchQuery) {
        m_searchField->setText(m_state.searchQuery);
    }
    // The column rule is passed as a function together with the present width, rather than as a
    // fixed number.
    m_cards.show(shownDevices(m_devices, m_state), &DevicesSection::gridColumns, m_cards.area()->width());
}

}  // namespace kelvor
