// Takes the README's screenshots from the real window on a real X display (run it under Xvfb
// through scripts/screenshots): every section (the Connect section whole, its saved devices in the
// grid and in the list), every section whole in the narrowest window, the Connect screen's three
// dialogs, the add-device dialog, the incoming prompt and a live session. A second desk, headless in the same
// process, places the call, and a kelvor-signal core on a loopback port carries it.
//
// Then a session that carries a screen: this desk calls a desk of its own in a second process
// (`--live-host PORT FOLDER`), whose window fills a second virtual display that it captures, so
// that this desk's dialog shows the other's window as it is while that one says who views it.
#include "app/kelvor_desktop_app.h"
#include "screens/desktop_shell.h"
#include "screens/incoming_call_prompt.h"
#include "screens/live_screen_view.h"
#include "screens/sections/connect/desktops_section.h"
#include "screens/sections/file_transfer/file_transfer_section.h"
#include "screens/sections/terminal/terminal_section.h"
#include "services/call_registry.h"
#include "services/device_identity.h"
#include "services/live_media_library.h"
#include "services/protocol_text.h"
#include "services/signaling_service.h"
#include "signal_server.h"
#include "widgets/modal_host.h"
#include "widgets/pill.h"
#include "widgets/transient_messages.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QLineEdit>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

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

// Seeds this process's profile (APPDATA) with `deskId` on the loopback server at `port`.
void seedIdentity(const QString& profile, const QString& deskId, int port) {
    QDir(profile).mkpath(QStringLiteral("Kelvor"));
    QFile identityFile(QDir(profile).filePath(QStringLiteral("Kelvor/identity.json")));
    identityFile.open(QIODevice::WriteOnly);
    identityFile.write(QStringLiteral(R"({"deskId":"%1","signalHost":"127.0.0.1","signalPort":%2})")
                           .arg(deskId)
                           .arg(port)
                           .toUtf8());
}

// The session dialog on show; one that has closed may linger until it is deleted.
QWidget* sessionDialog(QWidget& window) {
    const QList<QWidget*> dialogs = window.findChildren<QWidget*>(QStringLiteral("remoteSessionDialog"));
    const auto shown =
        std::find_if(dialogs.begin(), dialogs.end(), [](QWidget* dialog) { return dialog->isVisible(); });
    return shown != dialogs.end() ? *shown : nullptr;
}

kelvor::LiveScreenView* liveView(QWidget& window) {
    QWidget* dialog = sessionDialog(window);
    return dialog != nullptr ? dynamic_cast<kelvor::LiveScreenView*>(find<QWidget>(*dialog, "liveView"))
                             : nullptr;
}

bool isInSession(QWidget& window) {
    return sessionDialog(window) != nullptr;
}

// The called desk of the live shots, in a process of its own on the display it captures: it
// accepts the first call, is taken once its viewer is connected, and ends with the session.
int runLiveHost(int port, const QString& output) {
    seedIdentity(qEnvironmentVariable("APPDATA"), QStringLiteral("507318264"), port);
    kelvor::DeviceIdentity::instance().load();
    kelvor::KelvorDesktopApp::applyApplicationSettings();
    kelvor::CallRegistry::instance().setLiveMedia(&kelvor::LiveMediaLibrary::createPeer,
                                                  &kelvor::LiveMediaLibrary::warmUp);
    kelvor::KelvorDesktopApp window;
    window.resize(window.screen()->size());
    window.move(0, 0);
    window.show();
    if (!waitFor([] { return kelvor::SignalingService::instance().isConnected(); })) {
        std::fprintf(stderr, "screenshots: the live host did not register\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    if (!waitFor([&] { return find<QWidget>(window, "incomingCallPrompt") != nullptr; }, 30000)) {
        std::fprintf(stderr, "screenshots: no call reached the live host\n");
        return 1;
    }
    // Accept takes no click until its guard time after the prompt was first shown; pressed again
    // until it takes one, as a user would.
    bool ok = waitFor(
        [&] {
            if (auto* accept = find<QAbstractButton>(window, "acceptButton")) {
                accept->click();
            }
            return isInSession(window);
        },
        10000);
    ok = ok && waitFor(
                   [&] {
                       kelvor::LiveScreenView* view = liveView(window);
                       return view != nullptr && view->isShowingBanner();
                   },
                   20000);
    if (!ok) {
        std::fprintf(stderr, "screenshots: the live host was not viewed\n");
    }
    QTest::qWait(2600);  // the clock shows a few seconds
    ok = ok && shoot(window, output, QStringLiteral("live-host"));
    std::fflush(stdout);
    // Captured on until the caller ends the session, which the dialog then says.
    ok &= waitFor(
        [&] {
            QWidget* dialog = sessionDialog(window);
            auto* ended = dialog != nullptr ? find<QWidget>(*dialog, "errorView") : nullptr;
            return dialog == nullptr || (ended != nullptr && ended->isVisible());
        },
        60000);
    std::printf("ended %d\n", ok ? 1 : 0);
    std::fflush(stdout);
    return ok ? 0 : 1;
}

// This desk calls the live host and is taken showing its screen.
bool shootLiveViewer(QWidget& window, int port, const QString& output) {
    kelvor::CallRegistry::instance().setLiveMedia(&kelvor::LiveMediaLibrary::createPeer,
                                                  &kelvor::LiveMediaLibrary::warmUp);
    QProcess display;
    display.start(QStringLiteral("Xvfb"),
                  {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                   QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                   QStringLiteral("1280x820x24")});
    if (!display.waitForStarted(5000) || !waitFor([&] { return display.canReadLine(); })) {
        std::fprintf(stderr, "screenshots: the live host's display did not start\n");
        return false;
    }
    const QString displayName = QStringLiteral(":") + QString::fromLatin1(display.readLine().trimmed());
    QTemporaryDir hostProfile;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), displayName);
    environment.insert(QStringLiteral("APPDATA"), hostProfile.path());
    QProcess host;
    host.setProcessEnvironment(environment);
    host.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    host.start(QCoreApplication::applicationFilePath(),
               {QStringLiteral("--live-host"), QString::number(port), output});
    QStringList told;
    const auto hostSaid = [&](const QString& text) {
        while (host.canReadLine()) {
            const QString line = QString::fromLocal8Bit(host.readLine()).trimmed();
            if (line.startsWith(QStringLiteral("wrote")) || line.startsWith(QStringLiteral("FAILED"))) {
                std::printf("%s\n", qPrintable(line));
            }
            told << line;
        }
        return told.filter(text).size() > 0;
    };
    bool ok = waitFor([&] { return hostSaid(QStringLiteral("ready")); }, 20000);
    if (auto* field = find<QLineEdit>(window, "targetField")) {
        field->setText(QStringLiteral("507 318 264"));
    }
    if (auto* connect = find<QAbstractButton>(window, "connectButton"); ok && connect != nullptr) {
        connect->click();
    }
    // The host's picture in the panel, and the pill measuring it in place of its fixed figures.
    kelvor::Pill* pill = nullptr;
    ok = ok && waitFor([&] {
             QWidget* dialog = sessionDialog(window);
             return dialog != nullptr && (pill = find<kelvor::Pill>(*dialog, "latencyPill")) != nullptr;
         });
    const QString fixedFigures = pill != nullptr ? pill->text() : QString();
    const QRegularExpression measured(QStringLiteral("^\\d+ ms \u00B7 [1-9]\\d* FPS$"));
    ok = ok && waitFor(
                   [&] {
                       kelvor::LiveScreenView* view = liveView(window);
                       return view != nullptr && view->isShowingScreen() && pill->text() != fixedFigures &&
                              measured.match(pill->text()).hasMatch();
                   },
                   30000);
    // Taken once the host has been, so that the panel shows it as its own picture does.
    ok = ok && waitFor([&] { return hostSaid(QStringLiteral("live-host")); }, 20000);
    if (!ok) {
        std::fprintf(stderr, "screenshots: the caller did not show the live host's screen\n");
    }
    QTest::qWait(1000);
    ok = ok && shoot(window, output, QStringLiteral("live-viewer"));
    if (QWidget* dialog = sessionDialog(window)) {
        if (auto* end = find<QAbstractButton>(*dialog, "endSessionButton")) {
            end->click();
        }
    }
    // Waited for with this desk's events running: its hang-up has yet to go out.
    ok &= waitFor([&] { return host.state() == QProcess::NotRunning; }, 20000) && host.exitCode() == 0;
    if (!ok) {
        std::fprintf(stderr, "screenshots: the live host did not end well\n");
    }
    hostSaid(QString());
    display.terminate();
    display.waitForFinished(5000);
    return ok;
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    // Both desks of a live shot are on this machine: their media meet over loopback alone.
    qputenv("KELVOR_LIVE_LOOPBACK", "1");
    if (argc > 3 && QLatin1String(argv[1]) == QLatin1String("--live-host")) {
        return runLiveHost(QString::fromLocal8Bit(argv[2]).toInt(), QString::fromLocal8Bit(argv[3]));
    }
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
    seedIdentity(profile.path(), QStringLiteral("824631908"), port);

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
    if (auto* end = find<QAbstractButton>(window, "endSessionButton")) {
        end->click();
    }
    ok &= waitFor([&] { return !isInSession(window); });

    ok &= shootLiveViewer(window, port, output);

    server.stop();
    return ok ? 0 : 1;
}
