#pragma once

#include "screens/sections/connect/desktops_section_state.h"
#include "screens/stateful_screen.h"
#include "services/signaling_service.h"

#include <QWidget>

#include <optional>

class QGridLayout;

namespace kelvor {

class ConnectCard;
class OwnIdCard;
class SavedDevicesPanel;
struct TransientMessage;

// The Connect screen: the title band, this desk's own ID, the card that starts a connection and
// the saved devices. It talks to no service itself: connections go through the session dialog,
// which receives the signaling client from here.
class DesktopsSection : public StatefulScreen<DesktopsSectionState> {
    Q_OBJECT

public:
    explicit DesktopsSection(const QString& deskId,
                             SignalingService& signaling = SignalingService::instance(),
                             QWidget* parent = nullptr);

    // The shell hands the ID again on every render; the latest one is shown and used.
    void setDeskId(const QString& deskId);
    QString deskId() const { return m_state.deskId; }

    // Opens the session dialog for the target (the field unless overridden) and the connection
    // type (the selected button unless overridden); a blank target only shows a warning.
    void handleConnect(std::optional<QString> overrideTarget = {}, std::optional<QString> overrideType = {});

    // The device QR dialog, its two confirmations, and the other dialogs of the Connect screen.
    void showQrShareDialog();
    // Writes this desk's QR code into the Downloads folder and says whether it was saved.
    void downloadQrCode();
    // Places the connection link on the clipboard and confirms it.
    void shareQrLink();
    void showImportQrDialog();
    void showUnattendedAccessDialog();
    // Where downloadQrCode() writes; empty (the default) means the user's Downloads folder.
    void setDownloadsFolder(const QString& folder) { m_downloadsFolder = folder; }

    bool cardsSideBySide() const { return m_sideBySide.value_or(false); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildPage();
    void render() override;
    void arrangeCards();
    void copyDeskId();
    void addFavorite();
    void showMessage(const TransientMessage& message);
    // A plain message with the default look and duration.
    void showMessage(const QString& text);

    SignalingService& m_signaling;

    OwnIdCard* m_ownIdCard = nullptr;
    ConnectCard* m_connectCard = nullptr;
    SavedDevicesPanel* m_savedDevices = nullptr;
    QGridLayout* m_cards = nullptr;
    std::optional<bool> m_sideBySide;
    QString m_downloadsFolder;
};

}  // namespace kelvor
