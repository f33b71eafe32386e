#pragma once

#include "screens/sections/settings_section_state.h"
#include "services/device_identity.h"
#include "services/signaling_service.h"

#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QLineEdit;

namespace kelvor {

class FilledButton;
class Pill;
class SwitchToggle;
struct TransientMessage;

// This desk's identity and registration state, the signaling server it uses (stored and
// reconnected at once) and three preference switches that live only in memory.
class SettingsSection : public QWidget {
    Q_OBJECT

public:
    explicit SettingsSection(DeviceIdentity& identity = DeviceIdentity::instance(),
                             SignalingService& signaling = SignalingService::instance(),
                             QWidget* parent = nullptr);

    // Stores the fields' server, points the client at it and reconnects; confirms after a short
    // delay. Refuses at once, storing nothing, an empty host or a port outside 1 to 65535. Does
    // nothing while a previous run is still pending.
    void saveAndReconnect();
    const SettingsSectionState& state() const { return m_state; }

    using QWidget::update;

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
    QWidget* buildPreferencesCard();
    QWidget* buildPreferenceRow(bool SettingsSectionState::*flag, const QString& title,
                                const QString& caption, const QString& objectName);
    void finishReconnect(const TransientMessage& message);
    // Every change of the state passes here and ends in one render().
    void update(const std::function<void(SettingsSectionState&)>& change);
    // Brings every widget in line with the state (and the Desk ID with the identity); writes
    // nothing else.
    void render();

    DeviceIdentity& m_identity;
    SignalingService& m_signaling;
    SettingsSectionState m_state;

    QLabel* m_deskId = nullptr;
    Pill* m_registrationPill = nullptr;
    QLineEdit* m_hostField = nullptr;
    QLineEdit* m_portField = nullptr;
    FilledButton* m_saveButton = nullptr;
    std::vector<Preference> m_preferences;
};

}  // namespace kelvor
