#pragma once

#include "screens/sections/settings/settings_section_state.h"
#include "screens/stateful_screen.h"
#include "services/device_identity.h"
#include "services/signaling_service.h"

#include <QWidget>

#include <vector>

class QBoxLayout;
class QLabel;
class QLineEdit;

namespace kelvor {

class FilledButton;
class Pill;
class SwitchToggle;
struct TransientMessage;

// This desk's identity and registration state, the signaling server it uses (stored and
// reconnected at once) and three preference switches that live only in memory.
class SettingsSection : public StatefulScreen<SettingsSectionState> {
    Q_OBJECT

public:
    explicit SettingsSection(DeviceIdentity& identity = DeviceIdentity::instance(),
                             SignalingService& signaling = SignalingService::instance(),
                             QWidget* parent = nullptr);

    // Stores the fields' server, points the client at it and reconnects; confirms after a short
    // delay. Refuses at once, storing nothing, an empty host or a port outside 1 to 65535. Does
    // nothing while a previous run is still pending.
    void saveAndReconnect();
    // Stores the STUN and TURN fields for the next live session; refuses at once, storing nothing,
    // what does not parse or a TURN server without its user name and password. An empty password
    // field keeps the stored password while the TURN server and user stay as they were.
    void saveRelayServers();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Preference {
        bool SettingsSectionState::*flag;
        QWidget* row;
        SwitchToggle* toggle;
    };

    QWidget* buildPage();
    QWidget* buildIdentityCard();
    QWidget* buildServerCard();
    QWidget* buildRelayCard();
    QWidget* buildPreferencesCard();
    // One labelled field in `row`; the label is also its accessible name, and Enter in it runs
    // `onEnter` while `button` takes clicks.
    QLineEdit* addField(QBoxLayout* row, const QString& labelText, const QString& objectName, int stretch,
                        QString SettingsSectionState::*text, FilledButton* const& button,
                        void (SettingsSection::*onEnter)());
    QWidget* buildPreferenceRow(bool SettingsSectionState::*flag, const QString& title,
                                const QString& caption, const QString& objectName);
    void finishReconnect(const TransientMessage& message);
    // The Desk ID follows the identity as well.
    void render() override;

    DeviceIdentity& m_identity;
    SignalingService& m_signaling;

    QLabel* m_deskId = nullptr;
    Pill* m_registrationPill = nullptr;
    QLineEdit* m_hostField = nullptr;
    QLineEdit* m_portField = nullptr;
    FilledButton* m_saveButton = nullptr;
    QLineEdit* m_stunField = nullptr;
    QLineEdit* m_turnField = nullptr;
    QLineEdit* m_turnUserField = nullptr;
    QLineEdit* m_turnPasswordField = nullptr;
    FilledButton* m_relayButton = nullptr;
    std::vector<Preference> m_preferences;
};

}  // namespace kelvor
