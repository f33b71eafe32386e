/*
 * Ties the cards and dialogs of the Connect screen to one shared state. Signals from the cards
 * change that state through update(), and render() passes it back to the cards. Connecting,
 * copying, sharing and adding a favourite read the state rather than the widgets. Dialogs are
 * created for each opening and send their results back by signal, while short messages report
 * outcomes. The cards must exist before any signal is connected or anything is rendered.
 */
#include "screens/sections/connect/desktops_section.h"

#include "screens/remote_session_dialog.h"
#include "screens/sections/card_arrangement.h"
#include "screens/sections/connect/connect_card.h"
#include "screens/sections/connect/connect_request.h"
#include "screens/sections/connect/device_qr.h"
#include "screens/sections/connect/import_qr_dialog.h"
#include "screens/sections/connect/own_id_card.h"
#include "screens/sections/connect/qr_share_dialog.h"
#include "screens/sections/connect/saved_devices_panel.h"
#include "screens/sections/connect/title_band.h"
#include "screens/sections/connect/unattended_access_dialog.h"
#include "screens/sections/section_page.h"
#include "services/protocol_text.h"
#include "theme/palette.h"
#include "widgets/transient_messages.h"

#include <QClipboard>
#include <QGridLayout>
#include <QGuiApplication>
#include <QVBoxLayout>

namespace kelvor {

DesktopsSection::DesktopsSection(const QString& deskId, SignalingService& signaling, QWidget* parent)
    : StatefulScreen({}, parent), m_signaling(signaling) {
    setObjectName(QStringLiteral("desktopsSection"));
    // Set before buildPage(), which constructs the own-ID card from this value.
    m_state.deskId = deskId;

    // buildPage() creates the three cards, so it has to run before the connections and the first
    // render(), which use their pointers.
    setScrollingPage(this, buildPage(), QStringLiteral("desktopsScroll"));

    connect(m_ownIdCard, &OwnIdCard::copyIdClicked, this, &DesktopsSection::copyDeskId);
    connect(m_ownIdCard, &OwnIdCard::viewQrClicked, this, &DesktopsSection::showQrShareDialog);
    connect(m_ownIdCard, &OwnIdCard::downloadQrClicked, this, &DesktopsSection::downloadQrCode);
    connect(m_ownIdCard, &OwnIdCard::shareClicked, this, &DesktopsSection::shareQrLink);
    connect(m_ownIdCard, &OwnIdCard::unattendedAccessClicked, this,
            &DesktopsSection::showUnattendedAccessDialog);
    connect(m_connectCard, &ConnectCard::importQrClicked, this, &DesktopsSection::showImportQrDialog);
    connect(m_connectCard, &ConnectCard::targetChanged, this, [this](const QString& text) {
        update([&text](DesktopsSectionState& state) { state.targetField = text; });
    });
    connect(m_connectCard, &ConnectCard::protocolClicked, this, [this](protocol::AccessKind type) {
        update([type](DesktopsSectionState& state) { state.selectedProtocol = type; });
    });
    // The lambda is needed for the default arguments, which a direct connection to the member
    // function would not supply. Without overrides, the field and the selected button decide.
    connect(m_connectCard, &ConnectCard::connectClicked, this, [this] { handleConnect(); });
    connect(m_connectCard, &ConnectCard::favoriteClicked, this, &DesktopsSection::addFavorite);
    connect(m_savedDevices, &SavedDevicesPanel::searchChanged, this, [this](const QString& text) {
        update([&text](DesktopsSectionState& state) { state.searchQuery = text; });
    });
    connect(m_savedDevices, &SavedDevicesPanel::sortChosen, this, [this](const QString& sortBy) {
        update([&sortBy](DesktopsSectionState& state) { state.sortBy = sortBy; });
    });
    connect(m_savedDevices, &SavedDevicesPanel::gridViewChosen, this, [this](bool isGridView) {
        update([isGridView](DesktopsSectionState& state) { state.isGridView = isGridView; });
    });
    // Both overrides are given, so connecting to a saved device neither reads nor changes the
    // target field and the selected protocol.
    connect(m_savedDevices, &SavedDevicesPanel::connectClicked, this,
            [this](const QString& target, protocol::AccessKind type) {
                handleConnect(target, accessKindText(type));
            });
    connect(m_savedDevices, &SavedDevicesPanel::moreClicked, this,
            [this](const QString& name) { showMessage(QStringLiteral("Device options for ") + name); });

    // The cards first receive the starting state and are then placed. Until arrangeCards() runs,
    // the own-ID and connect cards are in no layout, because buildPage() leaves the grid empty.
    render();
    arrangeCards();
}

QWidget* DesktopsSection::buildPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("desktopsPage"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(kScreenMargin, 8, kScreenMargin, kScreenMargin);
    column->setSpacing(24);

    column->addWidget(new TitleBand(page));

    m_ownIdCard = new OwnIdCard(m_state.deskId, page);
    m_connectCard = new ConnectCard(page);
    m_cards = new QGridLayout;
    m_cards->setContentsMargins(0, 0, 0, 0);
    m_cards->setSpacing(kCardGap);
    column->addLayout(m_cards);

    m_savedDevices = new SavedDevicesPanel(page);
    column->addWidget(m_savedDevices);
    column->addStretch(1);
    return page;
}

void DesktopsSection::setDeskId(const QString& deskId) {
    update([&deskId](DesktopsSectionState& state) { state.deskId = deskId; });
}

void DesktopsSection::render() {
    m_ownIdCard->setDeskId(m_state.deskId);
    m_connectCard->render(m_state);
    m_savedDevices->render(m_state);
}

// The arrangement depends on the width, so it is checked again after each resize.
void DesktopsSection::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrangeCards();
}

// Chooses between one and two columns from the width left inside the two side margins.
// m_sideBySide starts empty, which equals neither true nor false, so the first call places the
// cards; later calls return early unless the choice flips.
void DesktopsSection::arrangeCards() {
    const bool sideBySide = kelvor::cardsSideBySide(width() - 2 * kScreenMargin);
    if (m_sideBySide == sideBySide) {
        return;
    }
    m_sideBySide = sideBySide;
    // Both cards leave the grid before they are placed again, so no cell of the former arrangement
    // stays occupied. On the first call they are not in it yet and the removal does nothing.
    m_cards->removeWidget(m_ownIdCard);
    m_cards->removeWidget(m_connectCard);
    // AlignTop alone keeps each card at its own height while it still fills its column's width.
    m_cards->addWidget(m_ownIdCard, 0, 0, Qt::AlignTop);
    // Side by side, this card goes to row 0, column 1; stacked, it goes to row 1, column 0.
    m_cards->addWidget(m_connectCard, sideBySide ? 0 : 1, sideBySide ? 1 : 0, Qt::AlignTop);
    m_cards->setColumnStretch(0, 1);
    // Back in the stacked form, a stretch left at 1 would let the empty second column go on
    // claiming part of the width.
    m_cards->setColumnStretch(1, sideBySide ? 1 : 0);
}

void DesktopsSection::handleConnect(std::optional<QString> overrideTarget,
                                    std::optional<QString> overrideType) {
    // Nothing comes back only when the trimmed target is empty. Other text passes without a check
    // of its form, so an IP address is accepted here as well as a Desk ID.
    const std::optional<RemoteSessionInputs> inputs =
        resolveConnectRequest(m_state.targetField, m_state.selectedProtocol, overrideTarget, overrideType);
    if (!inputs) {
        TransientMessage warning;
        warning.text = QStringLiteral("Please enter a 9-digit Kelvor Desk ID to connect");
        warning.background = palette::connectingOrange;
        warning.floating = true;
        showMessage(warning);
        return;
    }
    // Not awaited: the dialog reports the outcome itself, and nothing here changes when it closes.
    RemoteSessionDialog::open(this, *inputs, m_signaling);
}

void DesktopsSection::copyDeskId() {
    // The state keeps the ID as it was handed in, so the spaces are removed only for the
    // clipboard.
    QGuiApplication::clipboard()->setText(compactDeskId(m_state.deskId));
    showMessage(QStringLiteral("Kelvor Desk ID copied!"));
}

void DesktopsSection::showQrShareDialog() {
    auto* dialog = new QrShareDialog(m_state.deskId);
    // The dialog reuses the slots behind the own-ID card's buttons. They read the Desk ID from the
    // state at the moment of the click.
    connect(dialog, &QrShareDialog::shareClicked, this, &DesktopsSection::shareQrLink);
    connect(dialog, &QrShareDialog::downloadClicked, this, &DesktopsSection::downloadQrCode);
    dialog->openOver(this);
}

void DesktopsSection::downloadQrCode() {
    const QString folder =
        m_downloadsFolder.isEmpty() ? device_qr::defaultDownloadsFolder() : m_downloadsFolder;
    const QString deskId = compactDeskId(m_state.deskId);
    // The result is passed on whether or not the save worked; downloadMessage() picks the
    // confirmation or the matching warning.
    showMessage(device_qr::downloadMessage(device_qr::saveQrCode(deskId, folder)));
}

void DesktopsSection::shareQrLink() {
    const QString deskId = compactDeskId(m_state.deskId);
    QGuiApplication::clipboard()->setText(device_qr::connectionLink(deskId));
    // The message builds its link from the same compact ID, so the text shown matches what was
    // just copied.
    showMessage(device_qr::shareMessage(deskId));
}

void DesktopsSection::showImportQrDialog() {
    auto* dialog = new ImportQrDialog;
    // An import replaces the target text but starts no connection; that still takes Enter or the
    // Connect button.
    connect(dialog, &ImportQrDialog::imported, this, [this](const QrImport& import) {
        update([&import](DesktopsSectionState& state) { state.targetField = import.targetId; });
        showMessage(import.message);
    });
    dialog->openOver(this);
}

void DesktopsSection::showUnattendedAccessDialog() {
    auto* dialog = new UnattendedAccessDialog;
    connect(dialog, &UnattendedAccessDialog::applied, this, [this] {
        showMessage(TransientMessage{.text = QStringLiteral("Unattended Access configuration saved!"),
                                     .background = palette::onlineGreen});
    });
    dialog->openOver(this);
}

// A blank field is ignored without a message. The favourites are a set, so adding a name twice
// leaves one entry, yet the confirmation appears both times.
void DesktopsSection::addFavorite() {
    const std::optional<QString> name = favoriteFromField(m_state.targetField);
    if (!name) {
        return;
    }
    update([&name](DesktopsSectionState& state) { state.favorites.insert(*name); });
    showMessage(QStringLiteral("Added \"") + *name + QStringLiteral("\" to Favorites!"));
}

void DesktopsSection::showMessage(const QString& text) {
    TransientMessage message;
    message.text = text;
    // The argument is a TransientMessage, so this picks the other overload rather than calling
    // itself.
    showMessage(message);
}

void DesktopsSection::showMessage(const TransientMessage& message) {
    TransientMessages::forWidget(this)->showMessage(message);
}

}  // namespace kelvor
