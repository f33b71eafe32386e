// The Terminal screen after a long session: 10,000 commands answered (the quick commands and a
// typed one in turn, about 40,000 lines of scroll-back), then the time to take command 10,001
// and repaint, the time of the repaint after its jump to the end, and the resident memory the
// scroll-back costs against the freshly shown screen.
//
//   build/release/bin/terminal_scrollback [commands]
#include "app/kelvor_desktop_app.h"
#include "bench_measures.h"
#include "screens/sections/terminal/terminal_section.h"
#include "theme/animation.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

double millisecondsOf(const std::function<void()>& work) {
    QElapsedTimer clock;
    clock.start();
    work();
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    const int commands = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
    kelvor::Animation::setDurationFactor(0);
    kelvor::KelvorDesktopApp::applyApplicationSettings();

    kelvor::TerminalSection section;
    section.resize(1060, 820);
    section.show();
    if (!QTest::qWaitForWindowExposed(&section)) {
        std::fprintf(stderr, "terminal_scrollback: the window was not shown\n");
        return 1;
    }
    QTest::qWait(300);
    const double startMiB = bench::residentMiB();

    const std::array<QString, 6> mix{
        QStringLiteral("uptime"), QStringLiteral("uname -a"),
        QStringLiteral("df -h"),  QStringLiteral("systemctl status kelvor-agent"),
        QStringLiteral("help"),   QStringLiteral("tail -n 50 /var/log/kelvor/agent.log")};
    std::vector<double> lateCommands;
    for (int index = 0; index < commands; ++index) {
        const QString& command = mix[static_cast<std::size_t>(index) % mix.size()];
        if (index >= commands - 100) {
            lateCommands.push_back(millisecondsOf([&] {
                section.runCommand(command);
                section.repaint();
            }));
        } else {
            section.runCommand(command);
        }
        if (index % 100 == 99) {
            // Lets the pending jumps run and the screen paint, as a session would.
            QApplication::processEvents();
        }
    }
    QTest::qWait(300);
    const double answeredMiB = bench::residentMiB();

    const double takeMs = millisecondsOf([&] {
        section.runCommand(QStringLiteral("uptime"));
        section.repaint();
    });
    QTest::qWait(kelvor::TerminalSection::kScrollDelayMs + 50);
    const double jumpRepaintMs = millisecondsOf([&] { section.repaint(); });

    std::printf("terminal_scrollback commands=%d lines=%lld\n", commands,
                static_cast<long long>(section.state().outputLines.size()));
    std::printf("  command %d taken and repainted: %.2f ms; repaint at the end after the jump: %.2f ms\n",
                commands + 1, takeMs, jumpRepaintMs);
    std::printf("  last 100 commands, each taken and repainted: median %.2f ms, max %.2f ms\n",
                bench::percentile(lateCommands, 0.5),
                *std::max_element(lateCommands.begin(), lateCommands.end()));
    std::printf("  resident memory: %.1f MiB at start, %.1f MiB after %d commands (+%.1f MiB)\n", startMiB,
                answeredMiB, commands, answeredMiB - startMiB);
    return 0;
}
