/*
 * Lays out a heading with tools over a set of device cards and keeps both in step with a state
 * object passed in from outside. User actions leave as signals without changing the view's sort,
 * stars or layout; the next render() call brings the resulting state back and updates the
 * controls, the stars and the cards shown. The constructor must have registered the card keys
 * before render() runs, because render() looks cards up by device name. Resizing only refits the
 * cards to the new width.
 */
#include "screens/sections/connect/saved_devices_panel.h"

#include "screens/sections/card_arrangement.h"
#include "screens/sections/connect/desktops_section_state.h"
#include "screens/sections/connect/saved_device_card.h"
#include "screens/sections/connect/saved_devices.h"
#include "screens/sections/section_page.h"
#include "theme/fonts.h"
#include "theme/palette.h"
#include "widgets/card.h"
#include "widgets/filled_button.h"
#include "widgets/icon.h"
#include "widgets/icon_button.h"
#include "widgets/split_row.h"
#include "widgets/text_label.h"

#include <QActionGroup>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QVBoxLayout>

namespace kelvor {

namespace {
constexpr int kHeadingGap = 16;
constexpr int kSearchWidth = 220;
}  // namespace

SavedDevicesPanel::SavedDevicesPanel(QWidget* parent)
    : QWidget(parent)
    , m_cards(new QWidget, {.spacing = kCardGap,
                            // Top-aligned only: each card keeps its own height but fills its cell's width.
                            .cardAlignment = Qt::AlignTop,
                            .emptyText = QStringLiteral("No devices matching search."),
                            .emptyObjectName = QStringLiteral("noDevicesText"),
                            .emptyPadding = 24}) {
    setObjectName(QStringLiteral("savedDevicesPanel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(buildHeading());

    m_cards.area()->setObjectName(QStringLiteral("savedDevicesBody"));
    column->addWidget(m_cards.area());
    // Takes up spare height below the cards, so they stay directly under the heading in a tall
    // panel.
    column->addStretch(1);
    QStringList names;
    for (const SavedDevice& device : savedDevices()) {
        names.append(device.name);
    }
    // The keys and the builder read the same list in the same order, so an index leads to the
    // device whose name is the key. Names must be unique for render() to find the right card.
    m_cards.setKeys(names, [this](qsizetype index) { return buildDeviceCard(savedDevices().at(index)); });
}

QWidget* SavedDevicesPanel::buildHeading() {
    m_titleBlock = new QWidget(this);
    auto* titles = new QVBoxLayout(m_titleBlock);
    titles->setContentsMargins(0, 0, 0, 0);
    titles->setSpacing(4);
    titles->addWidget(makeTextLabel(QStringLiteral("Saved Devices"), Fonts::ui(18, QFont::Bold),
                                    palette::white, m_titleBlock));
    titles->addWidget(makeTextLabel(QStringLiteral("Quickly connect to your devices and servers"),
                                    Fonts::ui(13), palette::mutedText, m_titleBlock));

    m_tools = new QWidget(this);
    auto* tools = new QHBoxLayout(m_tools);
    tools->setContentsMargins(0, 0, 0, 0);
    tools->setSpacing(8);

    const SearchBox search = makeSearchBox(QStringLiteral("searchField"), m_tools);
    search.box->setBackground(palette::windowBackground);
    search.box->setFixedWidth(kSearchWidth);
    search.box->contentLayout()->setContentsMargins(10, 2, 6, 2);
    m_searchField = search.field;
    tools->addWidget(search.box);

    m_sortButton = new FilledButton(QStringLiteral("Sort: Name"), {}, FilledButton::Size::Small,
                                    FilledButton::Variant::Field, m_tools);
    m_sortButton->setObjectName(QStringLiteral("sortButton"));
    m_sortButton->setTrailingIcon(QStringLiteral("arrow_drop_down"));
    tools->addWidget(m_sortButton);

    // An action group is exclusive by default, so at most one of the two entries is checked. The
    // group belongs to the panel and owns both actions, so they exist before the menu does.
    auto* sortEntries = new QActionGroup(this);
    m_sortByName = sortEntries->addAction(QStringLiteral("Sort: Name"));
    // The data value is what sortChosen reports and what render() compares with the state's
    // sortBy; the visible text can change without affecting sorting. "IP" below must match the
    // word shownSavedDevices() tests for.
    m_sortByName->setData(QStringLiteral("Name"));
    m_sortByIp = sortEntries->addAction(QStringLiteral("Sort: IP Address"));
    m_sortByIp->setData(QStringLiteral("IP"));
    for (QAction* entry : sortEntries->actions()) {
        entry->setCheckable(true);
    }

    m_listButton = new IconButton(QStringLiteral("view_list"), QStringLiteral("List view"), m_tools);
    m_listButton->setObjectName(QStringLiteral("listViewButton"));
    tools->addWidget(m_listButton);
    m_gridButton = new IconButton(QStringLiteral("grid_view"), QStringLiteral("Grid view"), m_tools);
    m_gridButton->setObjectName(QStringLiteral("gridViewButton"));
    tools->addWidget(m_gridButton);

    connect(m_searchField, &QLineEdit::textChanged, this, &SavedDevicesPanel::searchChanged);
    connect(m_sortButton, &FilledButton::clicked, this, &SavedDevicesPanel::showSortMenu);
    // The triggered signal comes from a user's choice, not from setChecked(), so marking the
    // current entry in render() does not report a new sort.
    connect(sortEntries, &QActionGroup::triggered, this,
            [this](QAction* entry) { emit sortChosen(entry->data().toString()); });
    // Each button reports a fixed view rather than toggling, so clicking the one already in use
    // reports the same view again.
    connect(m_listButton, &IconButton::clicked, this, [this] { emit gridViewChosen(false); });
    connect(m_gridButton, &IconButton::clicked, this, [this] { emit gridViewChosen(true); });
    // The tools move below the title when the width is too small for both.
    m_heading = new SplitRow(m_titleBlock, m_tools, SplitRow::Shares::TrailingAtItsSize, this);
    m_heading->setSpacing(kHeadingGap, 12);
    return m_heading;
}

bool SavedDevicesPanel::toolsBesideTitle() const {
    return m_heading->isSideBySide();
}

SavedDeviceCard* SavedDevicesPanel::buildDeviceCard(const SavedDevice& device) {
    auto* card = new SavedDeviceCard(device, m_cards.area());
    // Signals are chained to the panel's own, so target, type and name pass through unchanged.
    connect(card, &SavedDeviceCard::connectClicked, this, &SavedDevicesPanel::connectClicked);
    connect(card, &SavedDeviceCard::moreClicked, this, &SavedDevicesPanel::moreClicked);
    return card;
}

void SavedDevicesPanel::showSortMenu() {
    // Made once and reused. The menu only lists the actions, and their check marks are already
    // right because render() sets them whether or not the menu exists.
    if (m_sortMenu == nullptr) {
        m_sortMenu = new QMenu(this);
        m_sortMenu->setObjectName(QStringLiteral("sortMenu"));
        m_sortMenu->setAccessibleName(QStringLiteral("Sort"));
        m_sortMenu->addActions({m_sortByName, m_sortByIp});
    }
    // Opens 4 pixels below the button's lower edge, in screen coordinates as popup() expects.
    // Unlike exec(), popup() returns at once; the choice arrives later through the action group.
    m_sortMenu->popup(m_sortButton->mapToGlobal(QPoint(0, m_sortButton->height() + 4)));
}

// Can be called repeatedly with any state: every control is set from the state alone, with nothing
// carried over from the previous call.
void SavedDevicesPanel::render(const DesktopsSectionState& state) {
    // While the user types, the field already holds the state's text; setting it again would throw
    // the cursor to the end. When the texts differ, setText() makes the field emit textChanged, so
    // searchChanged goes out with the query the state already holds.
    if (m_searchField->text() != state.searchQuery) {
        m_searchField->setText(state.searchQuery);
    }
    // Shows the stored value, so "IP" gives "Sort: IP" although the menu entry reads "Sort: IP
    // Address".
    m_sortButton->setText(QStringLiteral("Sort: ") + state.sortBy);
    m_sortByName->setChecked(state.sortBy == m_sortByName->data().toString());
    m_sortByIp->setChecked(state.sortBy == m_sortByIp->data().toString());
    m_listButton->setIconColour(state.isGridView ? palette::secondaryText : palette::accentCyan);
    m_gridButton->setIconColour(state.isGridView ? palette::accentCyan : palette::secondaryText);

    QStringList shown;
    for (const SavedDevice& device : shownSavedDevices(savedDevices(), state.searchQuery, state.sortBy)) {
        // Only cards that pass the search get their star updated; a hidden one catches up in the
        // render that shows it again.
        m_cards.card(device.name)->setFavorite(state.favorites.contains(device.name));
        shown.append(device.name);
    }
    // Most renders (a key typed in the target field) leave the cards where they are.
    if (state.isGridView) {
        // The column rule is passed as a function, so it can be applied again at another width.
        // The panel's layout has no side margins, so the panel's width is also the card area's:
        // 600 gives 2 columns.
        m_cards.show(shown, savedDeviceColumns, width());
    } else {
        m_cards.show(shown, 1);
    }
}

void SavedDevicesPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Needed because a resize brings no render() call. Widening the grid from 900 to 950 crosses
    // the 940 step, where the rule goes from 2 columns to 4.
    m_cards.fitWidth(width());
}

}  // namespace kelvor
