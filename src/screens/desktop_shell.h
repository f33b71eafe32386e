#pragma once

#include "screens/desktop_shell_state.h"
#include "screens/stateful_screen.h"
#include "services/call_records.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <array>

class QStackedWidget;

namespace kelvor {

class ConnectionStatusLine;
class DesktopsSection;
class DeviceIdentity;
class IncomingCallPrompt;
class NavItem;
class SignalingService;

// The main window's content: the navigation column (logo, six entries, connection status) and
// the six sections, each built once (all but Connect when first selected) and kept alive,
// of which the selected one is shown. When first shown it starts the signaling connection, and
// for the rest of the run every incoming request opens its own prompt above whatever is shown,
// up to kMaxOpenPrompts at a time.
class DesktopShell : public StatefulScreen<DesktopShellState> {
    Q_OBJECT

public:
    static constexpr int kNavigationWidth = 220;
    static constexpr int kSectionCount = 6;
    static constexpr int kDevicesIndex = 1;
    static constexpr int kSessionsIndex = 2;
    static constexpr int kFileTransferIndex = 3;
    static constexpr int kTerminalIndex = 4;
    static constexpr int kSettingsIndex = 5;
    // A caller can ask again and again under fresh Desk IDs; beyond this many open prompts a
    // request is declined at once and only counted, so a flood cannot bury the window.
    static constexpr int kMaxOpenPrompts = 3;

    explicit DesktopShell(DeviceIdentity& identity, SignalingService& signaling, QWidget* parent = nullptr);
    // The program's shell, on the shared services.
    explicit DesktopShell(QWidget* parent = nullptr);

    void select(int index);
    // The section at index, made now if it has not been shown yet.
    QWidget* section(int index);
    void showIncomingCallPrompt(const IncomingCall& call);

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* buildNavigation();
    NavItem* buildNavItem(int index, const QString& iconName, const QString& label);
    void buildSections();
    QWidget* makeSection(int index);
    void startSignaling();
    void promptClosed(QWidget* panel);
    // The Desk ID is read anew from the identity on each render.
    void render() override;

    DeviceIdentity& m_identity;
    SignalingService& m_signaling;
    bool m_started = false;
    std::array<NavItem*, kSectionCount> m_navItems{};
    std::array<bool, kSectionCount> m_built{};
    QStackedWidget* m_sections = nullptr;
    DesktopsSection* m_desktops = nullptr;
    ConnectionStatusLine* m_statusLine = nullptr;
    // The prompts open now, the latest last.
    QList<QPointer<IncomingCallPrompt>> m_prompts;
};

}  // namespace kelvor
