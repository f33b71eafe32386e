// Takes the README's screenshots from the real window on a real X display (run it under Xvfb
// through scripts/screenshots): every section (the Connect section whole, its saved devices in the
// grid and in the list), every section whole in the narrowest window, the Connect screen's three
// dialogs, the add-device dialog, the incoming prompt and a live session. A second desk, headless in the same
// process, places the call, and a kelvor-signal core on a loopback port carries it.
#include "app/kelvor_desktop_app.h"
#include "screens/desktop_shell.h"
#include "screens/incoming_call_prompt.h"
#include "screens/sections/connect/desktops_section.h"
#include "screens/sections/file_transfer/file_transfer_section.h"
#include "screens/sections/terminal/terminal_section.h"
#include "services/device_identity.h"
#include "services/protocol_text.h"
#include "services/signaling_service.h"
#include "signal_server.h"
#include "widgets/modal_host.h"
#include "widgets/transient_messages.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QLineEdit>
#include <QPixmap>
#include <QScreen>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <utility>

namespace {

// The main window's least width.
constexpr int kNarrowestWidth = 720;

bool waitFor(const std::function<bool()>& condition, int timeoutMs = 8000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QTest::qWait(20);
    }
    return true;
}

bool shoot(QWidget& window, const QString& folder, const QString& name) {
    QTest::qWait(400);  // let the last frame reach the display
    const QPixmap shot = window.screen()->grabWindow(window.winId());
    const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    const bool saved = shot.save(path);
    std::printf("%s %s\n", saved ? "wrote" : "FAILED", qPrintable(path));
    return saved;
}

template <class Widget>
Widget* find(QWidget& root, const char* objectName) {
    return root.findChild<Widget*>(QLatin1String(objectName));
}

// The window made tall enough that the section's page needs no scrolling, as far as the display
// allows, taken, then put back. A section that does not scroll is taken as it is.
bool shootWholeSection(QWidget& window, QWidget* section, const QString& folder, const QString& name) {
    auto* scroll = section->findChild<QScrollArea*>();
    if (scroll == nullptr) {
        return shoot(window, folder, name);
    }
    QTest::qWait(100);  // the page takes the height of what it shows now
    const QSize size = window.size();
    // No taller than the display: what lies below it would be taken black.
    const int height = std::min(size.height() + scroll->widget()->height() - scroll->viewport()->height(),
                                window.screen()->availableGeometry().height());
    window.resize(size.width(), height);
    waitFor([&] {
        return scroll->viewport()->height() >= scroll->widget()->height() || window.height() == height;
    });
    const bool saved = shoot(window, folder, name);
    window.resize(size);
    waitFor([&] { return window.height() == size.height(); });
    return saved;
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    const QString output = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs");
    QDir().mkpath(output);

    kelvor::signal::ServerOptions options;
    options.port = 0;
    options.maxPerAddress = 0;
    // Bindings of this run only.
    QTemporaryDir signalData;
    options.dataDirectory = signalData.path().toStdString();
    kelvor::signal::SignalServer server(options);
    std::string error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "screenshots: server did not start: %s\n", error.c_str());
        return 1;
    }
    const int port = server.port();

    QTemporaryDir profile;
    qputenv("APPDATA", profile.path().toLocal8Bit());
    QDir(profile.path()).mkpath(QStringLiteral("Kelvor"));
    QFile identityFile(QDir(profile.path()).filePath(QStringLiteral("Kelvor/identity.json")));
    identityFile.open(QIODevice::WriteOnly);
    identityFile.write(QStringLiteral(R"({"deskId":"824631908","signalHost":"127.0.0.1","signalPort":%1})")
                           .arg(port)
                           .toUtf8());
    identityFile.close();

    kelvor::DeviceIdentity::instance().load();
    kelvor::KelvorDesktopApp::applyApplicationSettings();
    kelvor::KelvorDesktopApp window;
    window.resize(1280, 820);
    window.move(0, 0);
    window.show();
    auto& signaling = kelvor::SignalingService::instance();
    if (!waitFor([&] { return signaling.isConnected(); })) {
        std::fprintf(stderr, "screenshots: the desk did not register\n");
        return 1;
    }
    bool ok = true;
    if (auto* field = find<QLineEdit>(window, "targetField")) {
        field->setText(QStringLiteral("315 770 412"));
    }
    ok &= shootWholeSection(window, window.shell()->section(0), output, QStringLiteral("connect"));
    if (auto* list = find<QAbstractButton>(window, "listViewButton")) {
        list->click();
    }
    ok &= shootWholeSection(window, window.shell()->section(0), output, QStringLiteral("connect-list"));
    if (auto* grid = find<QAbstractButton>(window, "gridViewButton")) {
        grid->click();
    }

    // The Connect screen's three dialogs, one at a time.
    if (auto* connectScreen = qobject_cast<kelvor::DesktopsSection*>(window.shell()->section(0))) {
        const std::pair<void (kelvor::DesktopsSection::*)(), const char*> dialogs[] = {
            {&kelvor::DesktopsSection::showQrShareDialog, "qr-dialog"},
            {&kelvor::DesktopsSection::showImportQrDialog, "import-dialog"},
            {&kelvor::DesktopsSection::showUnattendedAccessDialog, "unattended-dialog"},
        };
        for (const auto& [show, name] : dialogs) {
            (connectScreen->*show)();
            ok &= shoot(window, output, QLatin1String(name));
            kelvor::ModalHost* modals = kelvor::ModalHost::forWidget(connectScreen);
            ok &= modals->close(modals->topPanel());
        }
    } else {
        ok = false;
    }

    window.shell()->select(5);
    ok &= shoot(window, output, QStringLiteral("settings"));
    window.shell()->select(kelvor::DesktopShell::kDevicesIndex);
    ok &= shoot(window, output, QStringLiteral("devices"));
    if (auto* add = find<QAbstractButton>(window, "addDeviceButton")) {
        add->click();
    }
    ok &= shoot(window, output, QStringLiteral("add-device-dialog"));
    if (auto* close = find<QAbstractButton>(window, "addDeviceCloseButton")) {
        close->click();
    }
    window.shell()->select(kelvor::DesktopShell::kSessionsIndex);
    ok &= shoot(window, output, QStringLiteral("sessions"));

    window.shell()->select(kelvor::DesktopShell::kFileTransferIndex);
    auto* transfers = find<kelvor::FileTransferSection>(window, "fileTransferSection");
    if (transfers != nullptr) {
        transfers->triggerUpload(QStringLiteral("config.production.env"));
    }
    ok &= shoot(window, output, QStringLiteral("file-transfer"));
    if (transfers != nullptr) {
        kelvor::TransientMessages::forWidget(transfers)->clear();
    }

    window.shell()->select(kelvor::DesktopShell::kTerminalIndex);
    if (auto* terminal = find<kelvor::TerminalSection>(window, "terminalSection")) {
        terminal->runCommand(QStringLiteral("df -h"));
        terminal->runCommand(QStringLiteral("uptime"));
    }
    ok &= shoot(window, output, QStringLiteral("terminal"));

    // Every section in the narrowest window, its page whole.
    window.resize(kNarrowestWidth, 820);
    waitFor([&] { return window.width() == kNarrowestWidth; });
    const char* const narrowNames[kelvor::DesktopShell::kSectionCount] = {
        "connect-720", "devices-720", "sessions-720", "file-transfer-720", "terminal-720", "settings-720"};
    for (int index = 0; index < kelvor::DesktopShell::kSectionCount; ++index) {
        window.shell()->select(index);
        ok &= shootWholeSection(window, window.shell()->section(index), output,
                                QLatin1String(narrowNames[index]));
    }
    window.resize(1280, 820);
    waitFor([&] { return window.width() == 1280; });
    window.shell()->select(0);

    // The other desk calls this one.
    kelvor::SignalingService caller;
    caller.configure(QStringLiteral("315770412"), QStringLiteral("127.0.0.1"), port);
    caller.connect();
    ok &= waitFor([&] { return caller.isConnected(); });
    caller.requestCall(kelvor::accessKindText(kelvor::protocol::AccessKind::RemoteDesktop),
                       QStringLiteral("824631908"));
    ok &= waitFor([&] { return find<QWidget>(window, "incomingCallPrompt") != nullptr; });
    ok &= shoot(window, output, QStringLiteral("incoming-prompt"));

    // Accept takes no click until its guard time after the prompt appeared has passed.
    QTest::qWait(kelvor::IncomingCallPrompt::kAcceptGuardMs);
    if (auto* accept = find<QAbstractButton>(window, "acceptButton")) {
        accept->click();
    }
    ok &= waitFor([&] { return find<QWidget>(window, "remoteSessionDialog") != nullptr; });
    QTest::qWait(3200);  // the clock shows a few seconds
    ok &= shoot(window, output, QStringLiteral("session-live"));

    server.stop();
    return ok ? 0 : 1;
}
