/*
 * Builds the navigation column and the stack of section pages, starts signaling at the first
 * showing and turns incoming calls into prompts. Clicks and signals change m_state through
 * update(), and render() carries the state to the entries, the stack, the status line and the open
 * prompts. Entries and pages share one index, so their orders must agree. The open prompts are
 * kept in m_prompts, outside the state, and the methods that change that list finish with an
 * update() so the view follows it.
 */
#include "screens/desktop_shell.h"

#include "models/demo_machines.h"
#include "screens/connection_status_line.h"
#include "screens/incoming_call_prompt.h"
#include "screens/nav_item.h"
#include "screens/sections/connect/desktops_section.h"
#include "screens/sections/devices/devices_section.h"
#include "screens/sections/file_transfer/file_transfer_section.h"
#include "screens/sections/sessions/sessions_section.h"
#include "screens/sections/settings/settings_section.h"
#include "screens/sections/terminal/terminal_section.h"
#include "services/device_identity.h"
#include "services/log_line.h"
#include "services/signaling_service.h"
#include "theme/palette.h"
#include "widgets/brand_logo.h"
#include "widgets/modal_host.h"
#include "widgets/page_scroll.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace kelvor {

namespace {

// Enough of a caller's Desk ID to tell requests apart in the log.
constexpr int kLoggedIdLength = 64;

struct NavEntry {
    const char* iconName;
    const char* label;
};

// An entry's position is its section index, so the order must match kDevicesIndex to
// kSettingsIndex, with Connect at 0. The array size is fixed: one entry too few still compiles and
// leaves null names at the end.
constexpr std::array<NavEntry, DesktopShell::kSectionCount> kNavEntries{{
    {"desktop_windows", "Connect"},
    {"devices", "Devices"},
    {"schedule", "Sessions"},
    {"description", "File Transfer"},
    {"terminal", "Terminal (SSH)"},
    {"settings", "Settings"},
}};

// The navigation column paints its own background and its right edge.
class NavigationColumn : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), palette::navigationBackground);
        painter.fillRect(QRect(width() - 1, 0, 1, height()), palette::border);
    }
};

}  // namespace

DesktopShell::DesktopShell(DeviceIdentity& identity, SignalingService& signaling, QWidget* parent)
    : StatefulScreen({}, parent), m_identity(identity), m_signaling(signaling) {
    setObjectName(QStringLiteral("desktopShell"));
    m_state.devices = demo_machines::managedDevices();
    // Only a first value for the status line; startSignaling() reads the flag again once the
    // client has been told to connect.
    m_state.isConnected = m_signaling.isConnected();

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildNavigation());
    m_sections = new QStackedWidget(this);
    m_sections->setObjectName(QStringLiteral("sections"));
    layout->addWidget(m_sections, 1);
    buildSections();
    // Comes last because render() uses the entries, the stack, the Connect section and the status
    // line without checking for null.
    render();
}

DesktopShell::DesktopShell(QWidget* parent)
    : DesktopShell(DeviceIdentity::instance(), SignalingService::instance(), parent) {}

QWidget* DesktopShell::buildNavigation() {
    auto* column = new NavigationColumn(this);
    column->setObjectName(QStringLiteral("navigationColumn"));
    column->setFixedWidth(kNavigationWidth);
    auto* layout = new QVBoxLayout(column);
    // The one pixel on the right stays free of children, which would otherwise cover the edge line
    // the column paints there.
    layout->setContentsMargins(0, 0, 1, 0);
    layout->setSpacing(0);

    auto* logoRow = new QHBoxLayout;
    logoRow->setContentsMargins(20, 24, 16, 24);
    logoRow->addWidget(new BrandLogo(column));
    logoRow->addStretch(1);
    layout->addLayout(logoRow);

    // The entries take the free height and scroll when the window is too low for them.
    auto* entries = new QWidget;
    auto* entriesLayout = new QVBoxLayout(entries);
    entriesLayout->setContentsMargins(12, 0, 12, 0);
    entriesLayout->setSpacing(4);
    for (int index = 0; index < kSectionCount; ++index) {
        const auto& entry = kNavEntries[static_cast<std::size_t>(index)];
        entriesLayout->addWidget(
            buildNavItem(index, QLatin1String(entry.iconName), QLatin1String(entry.label)));
    }
    entriesLayout->addStretch(1);
    auto* scroll = new QScrollArea(column);
    scroll->setObjectName(QStringLiteral("navigationEntries"));
    setScrolledPage(scroll, entries);
    layout->addWidget(scroll, 1);

    m_statusLine = new ConnectionStatusLine(column);
    layout->addWidget(m_statusLine);
    return column;
}

NavItem* DesktopShell::buildNavItem(int index, const QString& iconName, const QString& label) {
    auto* item = new NavItem(index, iconName, label);
    QObject::connect(item, &NavItem::clicked, this, [this, index] { select(index); });
    // Stored by index for render(), which visits every slot and expects none to be empty.
    m_navItems[static_cast<std::size_t>(index)] = item;
    return item;
}

void DesktopShell::buildSections() {
    // Connect is added first so that it takes page 0, the default selection. The Desk ID passed
    // here can still change when startSignaling() loads the identity, so render() hands it over
    // again each time.
    m_desktops = new DesktopsSection(m_identity.deskId(), m_signaling);
    m_sections->addWidget(m_desktops);
    // Every other section is made the first time it is asked for, so start-up pays only for the
    // one a person sees; an empty page keeps its place until then.
    for (int index = kDevicesIndex; index <= kSettingsIndex; ++index) {
        m_sections->addWidget(new QWidget);
    }
}

QWidget* DesktopShell::makeSection(int index) {
    switch (index) {
        case kDevicesIndex:
            return new DevicesSection(m_state.devices, m_signaling);
        case kSessionsIndex:
            return new SessionsSection(m_signaling);
        case kFileTransferIndex:
            return new FileTransferSection;
        case kTerminalIndex:
            return new TerminalSection;
        case kSettingsIndex:
            return new SettingsSection(m_identity, m_signaling);
        default:
            return nullptr;
    }
}

// Returns null for an index outside 0 to 5. Otherwise the page is made on the first request and
// the same widget is returned from then on. Asking for a section does not select it.
QWidget* DesktopShell::section(int index) {
    if (index < 0 || index >= kSectionCount) {
        return nullptr;
    }
    const auto slot = static_cast<std::size_t>(index);
    // Connect is built up front, so its flag in m_built stays false and the index test keeps it
    // from being replaced.
    if (index >= kDevicesIndex && !m_built[slot]) {
        m_built[slot] = true;
        QWidget* empty = m_sections->widget(index);
        QWidget* made = makeSection(index);
        // The new page goes in before the empty one comes out, so later pages end where they
        // began. For index 2 the section takes 2 and the empty page moves to 3; removing it brings
        // the Devices-to-Settings order back, with File Transfer at 3 again.
        m_sections->insertWidget(index, made);
        m_sections->removeWidget(empty);
        // removeWidget() only takes a page out of the stack and does not delete it.
        delete empty;
    }
    return m_sections->widget(index);
}

void DesktopShell::select(int index) {
    if (index < 0 || index >= kSectionCount) {
        return;
    }
    // The section has to exist before the update, because render() only switches the stack to the
    // index and would show the empty page.
    section(index);
    update([index](DesktopShellState& state) { state.selectedIndex = index; });
}

void DesktopShell::render() {
    for (NavItem* item : m_navItems) {
        item->setSelected(item->index() == m_state.selectedIndex);
    }
    m_sections->setCurrentIndex(m_state.selectedIndex);
    m_desktops->setDeskId(m_identity.deskId());
    m_statusLine->render(m_state);
    // Only the latest prompt carries the declined count. With three prompts open and two requests
    // declined they get 0, 0 and 2; when the latest closes, the next render gives the count to the
    // one before it.
    for (qsizetype index = 0; index < m_prompts.size(); ++index) {
        if (IncomingCallPrompt* prompt = m_prompts.at(index)) {
            prompt->setDeclinedRequests(index + 1 == m_prompts.size() ? m_state.declinedRequests : 0);
        }
    }
}

void DesktopShell::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A widget gets a show event each time it is shown again. Without the flag the signals would
    // be connected twice and one call would open two prompts.
    if (!m_started) {
        m_started = true;
        startSignaling();
    }
}

void DesktopShell::startSignaling() {
    // The order matters: the identity is loaded before the client receives it, and the client has
    // it before it connects. The signals are connected only afterwards, so the update at the end
    // picks up the state reached by then.
    m_identity.load();
    m_signaling.setIdentity(m_identity);
    m_signaling.connect();
    // Render reads the Desk ID from the identity.
    QObject::connect(
        &m_identity, &DeviceIdentity::deskIdChanged, this, [this] { render(); }, Qt::QueuedConnection);
    QObject::connect(
        &m_signaling, &SignalingService::onConnectionChanged, this,
        [this](bool connected) {
            if (isVisible()) {
                update([connected](DesktopShellState& state) {
                    state.isConnected = connected;
                    // Only a successful connection clears a dispute. A report of false leaves it
                    // standing, so the line keeps saying the ID is claimed elsewhere instead of
                    // falling back to "Connecting...".
                    state.deskIdDisputed = state.deskIdDisputed && !connected;
                });
            }
        },
        Qt::QueuedConnection);
    QObject::connect(
        &m_signaling, &SignalingService::onDeskIdDisputed, this,
        [this] {
            if (isVisible()) {
                update([](DesktopShellState& state) { state.deskIdDisputed = true; });
            }
        },
        Qt::QueuedConnection);
    // Queued, so the prompt opens from the event loop and not in the middle of the client's own
    // signal.
    QObject::connect(
        &m_signaling, &SignalingService::onIncomingCall, this,
        [this](const IncomingCall& call) {
            if (isVisible()) {
                showIncomingCallPrompt(call);
            }
        },
        Qt::QueuedConnection);
    // The line shows what the client says at the moment it is first shown, then every event.
    update([this](DesktopShellState& state) { state.isConnected = m_signaling.isConnected(); });
}

void DesktopShell::showIncomingCallPrompt(const IncomingCall& call) {
    // A prompt deleted by others than its buttons leaves no trace but a null pointer.
    m_prompts.removeAll(nullptr);
    // With three prompts open the fourth request is rejected here and never gets a prompt of its
    // own.
    if (m_prompts.size() >= kMaxOpenPrompts) {
        m_signaling.rejectCall(call.sessionId(), QStringLiteral("Busy"));
        // One line for the first request of a flood and one with the total when it is over: a
        // line per request would let a caller flood standard output. Caller-supplied, so escaped
        // and cut.
        if (m_state.declinedRequests == 0) {
            writeLogLine(
                QStringLiteral("[Shell] Declined a request from %1: %2 prompts are open")
                    .arg(loggedText(call.callerDeskId(), kLoggedIdLength), QString::number(kMaxOpenPrompts)));
        }
        // Counted after the test above, which relies on zero meaning that no request has been
        // declined yet in this flood.
        update([](DesktopShellState& state) { ++state.declinedRequests; });
        return;
    }
    auto* prompt = IncomingCallPrompt::open(this, call, m_signaling);
    if (ModalHost* host = ModalHost::forWidget(this)) {
        // This runs for every prompt, and the unique connection keeps promptClosed() from being
        // called several times for one closed panel. Qt can only recognise a repeat for a member
        // function, so a lambda would not do here.
        connect(host, &ModalHost::panelClosed, this, &DesktopShell::promptClosed, Qt::UniqueConnection);
    }
    m_prompts.append(prompt);
    // No state changes, but the list has grown: the render moves the declined count to the new
    // latest prompt.
    update([](DesktopShellState&) {});
}

void DesktopShell::promptClosed(QWidget* panel) {
    // Matches by pointer, so closing a panel that is not a prompt removes no live prompt. Entries
    // whose prompt is already deleted go at the same time.
    m_prompts.removeIf([panel](const QPointer<IncomingCallPrompt>& prompt) {
        return prompt.isNull() || prompt.data() == panel;
    });
    // A single declined request already has its own log line, so a total is written only from two
    // on. It must be written before the update below sets the count to zero.
    if (m_prompts.isEmpty() && m_state.declinedRequests > 1) {
        writeLogLine(QStringLiteral("[Shell] Declined %1 requests while %2 prompts were open")
                         .arg(QString::number(m_state.declinedRequests), QString::number(kMaxOpenPrompts)));
    }
    // Runs even while prompts remain, because the count has to reach whichever prompt is now the
    // latest.
    update([this](DesktopShellState& state) {
        if (m_prompts.isEmpty()) {
            state.declinedRequests = 0;
        }
    });
}

void DesktopShell::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette::windowBackground);
}

}  // namespace kelvor
