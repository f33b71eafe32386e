// Latency of one call as a person sees it: from the Connect press on desk A to the moment desk B
// shows its incoming prompt. Both desks are whole windows with their own signaling clients, in
// one process; the real kelvor-signal core runs on its own thread and carries every message
// over loopback. Each round is declined and cancelled so the next starts from rest.
//
// Then, given a burst size, desk B's defence against a flood: A sends that many call requests at
// once (every server limit off, so only the desk's own cap on open prompts stands), and the
// process's resident memory is printed before, once B has answered them all, and after the prompts
// are declined.
//
//   build/release/bin/connect_to_prompt [rounds] [burst]
#include "app/kelvor_desktop_app.h"
#include "bench_measures.h"
#include "screens/desktop_shell.h"
#include "screens/incoming_call_prompt.h"
#include "screens/remote_session_dialog.h"
#include "screens/sections/connect/desktops_section.h"
#include "services/device_identity.h"
#include "services/signaling_service.h"
#include "signal_server.h"
#include "theme/animation.h"
#include "widgets/modal_host.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

struct Desk {
    Desk(const QString& deskId, int port) {
        QDir(profile.path()).mkpath(QStringLiteral("Kelvor"));
        QFile file(QDir(profile.path()).filePath(QStringLiteral("Kelvor/identity.json")));
        file.open(QIODevice::WriteOnly);
        file.write(QStringLiteral(R"({"deskId":"%1","signalHost":"127.0.0.1","signalPort":%2})")
                       .arg(deskId)
                       .arg(port)
                       .toUtf8());
        file.close();
        signaling.setLogSink([](const QString&) {});
        // The shell's sections read the identity as they are built.
        qputenv("APPDATA", profile.path().toLocal8Bit());
        shell = new kelvor::DesktopShell(identity, signaling);
        window = std::make_unique<kelvor::KelvorDesktopApp>(shell);
        window->resize(1280, 820);
        window->show();
    }

    QTemporaryDir profile;
    kelvor::DeviceIdentity identity;
    kelvor::SignalingService signaling;
    kelvor::DesktopShell* shell;
    std::unique_ptr<kelvor::KelvorDesktopApp> window;
};

bool waitFor(const std::function<bool()>& condition, int timeoutMs = 5000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

// Notes the time of the first paint of the watched widget: the prompt is then on screen.
class FirstPaint : public QObject {
public:
    FirstPaint(QElapsedTimer& clock, double& paintedAfterMs)
        : m_clock(clock), m_paintedAfterMs(paintedAfterMs) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && m_paintedAfterMs < 0) {
            m_paintedAfterMs = static_cast<double>(m_clock.nsecsElapsed()) / 1e6;
            watched->removeEventFilter(this);
        }
        return false;
    }

private:
    QElapsedTimer& m_clock;
    double& m_paintedAfterMs;
};

}  // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    kelvor::Animation::setDurationFactor(0);
    kelvor::KelvorDesktopApp::applyApplicationSettings();

    kelvor::signal::ServerOptions options;
    options.port = 0;
    options.maxPerAddress = 0;
    // Bindings of this run only.
    QTemporaryDir signalData;
    options.dataDirectory = signalData.path().toStdString();
    options.router.callRequestsPerMinute = 0;  // one caller places every call here
    options.router.maxRingingPerDesk = 0;
    options.router.incomingCallsPerMinute = 0;
    options.router.incomingCallsPerAddressPerMinute = 0;
    options.router.callRequestsPerAddressPerMinute = 0;
    options.router.maxSessionsPerDesk = 1000000;
    options.logEvents = false;
    kelvor::signal::SignalServer server(options);
    std::string error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "connect_to_prompt: server did not start: %s\n", error.c_str());
        return 1;
    }
    Desk a(QStringLiteral("111222333"), server.port());
    Desk b(QStringLiteral("444555666"), server.port());
    if (!waitFor([&] { return a.signaling.isConnected() && b.signaling.isConnected(); })) {
        std::fprintf(stderr, "connect_to_prompt: desks did not register\n");
        return 1;
    }
    auto* section = a.shell->findChild<kelvor::DesktopsSection*>();
    auto* hostA = kelvor::ModalHost::forWidget(a.shell);
    auto* hostB = kelvor::ModalHost::forWidget(b.shell);

    std::vector<double> latencies;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer clock;
        double shownAfterMs = -1;
        const auto connection =
            QObject::connect(hostB, &kelvor::ModalHost::panelOpened, hostB, [&](QWidget* panel) {
                if (qobject_cast<kelvor::IncomingCallPrompt*>(panel)) {
                    shownAfterMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
                }
            });
        clock.start();
        section->handleConnect(QStringLiteral("444 555 666"));
        const bool shown = waitFor([&] { return shownAfterMs >= 0; });
        QObject::disconnect(connection);
        if (!shown) {
            std::fprintf(stderr, "connect_to_prompt: round %d: no prompt\n", round);
            return 1;
        }
        latencies.push_back(shownAfterMs);

        // Decline on B, cancel on A, and let both settle.
        hostB->topPanel()->findChild<QAbstractButton*>(QStringLiteral("declineButton"))->click();
        waitFor([&] { return hostB->count() == 0; });
        if (auto* dialog = qobject_cast<kelvor::RemoteSessionDialog*>(hostA->topPanel())) {
            waitFor([&] { return dialog->state().errorText().has_value(); });
            dialog->endSession();
        }
        waitFor([&] { return hostA->count() == 0; });
        QTest::qWait(20);
    }
    std::printf(
        "connect_to_prompt: %d rounds, Connect on A -> prompt painted on B: median %.2f ms, p90 %.2f ms, "
        "max %.2f ms\n",
        rounds, bench::percentile(latencies, 0.5), bench::percentile(latencies, 0.9),
        *std::max_element(latencies.begin(), latencies.end()));

    const int burst = argc > 2 ? std::max(0, std::atoi(argv[2])) : 0;
    if (burst > 0) {
        int rejections = 0;
        QObject::connect(&a.signaling, &kelvor::SignalingService::onCallRejected, &a.signaling,
                         [&rejections] { ++rejections; });
        const double before = bench::residentMiB();
        for (int call = 0; call < burst; ++call) {
            a.signaling.requestCall(QStringLiteral("Remote Desktop"), QStringLiteral("444555666"));
        }
        const int open = std::min(burst, kelvor::DesktopShell::kMaxOpenPrompts);
        if (!waitFor([&] { return rejections == burst - open && hostB->count() == open; }, 60000)) {
            std::fprintf(stderr, "connect_to_prompt: burst not answered (%d rejections)\n", rejections);
            return 1;
        }
        QTest::qWait(200);
        const double answered = bench::residentMiB();
        while (hostB->count() > 0) {
            hostB->topPanel()->findChild<QAbstractButton*>(QStringLiteral("declineButton"))->click();
        }
        waitFor([&] { return rejections == burst; }, 10000);
        QTest::qWait(200);
        std::printf(
            "prompt_burst: %d incoming calls at once: %d prompts, %d declined as busy; RSS %.1f MiB "
            "before, %.1f MiB with the prompts open, %.1f MiB after declining them\n",
            burst, open, burst - open, before, answered, bench::residentMiB());
    }
    server.stop();
    return 0;
}
