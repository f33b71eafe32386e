/*
 * Holds the terminal's canned content and the rules that change its state, without touching a
 * widget. A screen starts from initialTerminalState(), passes commands to answerCommand() and
 * target choices to chooseTerminal(), and both extend the same list of lines. Colour is not stored
 * with a line: terminalLineColour() derives it from the text, so rewording a line can change how
 * it looks. Whoever empties the list must also raise clearCount, as "clear" does.
 */
#include "screens/sections/terminal/terminal_state.h"

#include "models/demo_machines.h"
#include "theme/palette.h"

namespace kelvor {

namespace {

// Where the banner's links point: the project's own example domain.
const QString kDocumentationAddress = QStringLiteral("https://docs.kelvor.example");
const QString kManagementAddress = QStringLiteral("https://manage.kelvor.example");
const QString kSupportAddress = QStringLiteral("https://support.kelvor.example");

// Expects the key trimmed and in lower case, and the text as typed. Each returned string becomes
// one entry of the scroll-back, so an answer of several rows must be split, as for "df -h".
QStringList answerLines(const QString& key, const QString& text) {
    if (key == QStringLiteral("uptime")) {
        return {QStringLiteral(" 23:42:01 up 14 days, 3:12,  1 user,  load average: 0.14, 0.18, 0.15")};
    }
    if (key == QStringLiteral("uname -a")) {
        return {
            QStringLiteral("Linux ubuntu-server 5.15.0-89-generic #99-Ubuntu SMP Fri Nov 10 14:48:42 UTC "
                           "2023 x86_64 x86_64 x86_64 GNU/Linux")};
    }
    if (key == QStringLiteral("df -h")) {
        return {QStringLiteral("Filesystem      Size  Used Avail Use% Mounted on"),
                QStringLiteral("/dev/sda1        50G   17G   31G  35% /"),
                QStringLiteral("/dev/sda2       200G   42G  148G  23% /data")};
    }
    if (key == QStringLiteral("help")) {
        return {
            QStringLiteral("Kelvor SSH Console v1.0. Available quick commands: uptime, uname -a, df -h, "
                           "kelvor-agent status, clear")};
    }
    // Anything else is reported as a success and quoted as typed: "Foo" keeps its capital although
    // the lookup used "foo".
    return {QStringLiteral("Command \"") + text +
            QStringLiteral("\" executed successfully on remote host [exit code: 0].")};
}

}  // namespace

// The trailing space separates the prompt from the command in an echo, and the start "root@" is
// what the colour rule looks for.
QString terminalPrompt() {
    // One shared text: every bare prompt line of a long scroll-back points at the same characters.
    static const QString prompt = QStringLiteral("root@ubuntu-server:~# ");
    return prompt;
}

const QStringList& terminalTargets() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid and later calls cost nothing.
    static const QStringList targets = [] {
        const auto sshAddress = [](const DemoMachine& machine) {
            return machine.ip + QStringLiteral(":22");
        };
        const DemoMachine& ubuntu = demo_machines::ubuntuServer();
        const DemoMachine& backup = demo_machines::backupServer();
        const DemoMachine& devPc = demo_machines::devPc();
        // The order matters: the first entry is the one selected at start.
        return QStringList{
            ubuntu.nameWith(sshAddress(ubuntu)),
            backup.nameWith(sshAddress(backup)),
            devPc.name + QStringLiteral(" SSH (") + sshAddress(devPc) + QLatin1Char(')'),
            QStringLiteral("Local Bash Console"),
        };
    }();
    return targets;
}

TerminalSectionState initialTerminalState() {
    TerminalSectionState state;
    state.selectedTerminal = terminalTargets().constFirst();
    // The banner ends with a bare prompt, as each answer does. It is not completed by the next
    // command, whose echo goes on a line of its own below it.
    state.outputLines = {
        QStringLiteral("Connecting to 10.0.0.15:22 [Ubuntu 22.04.3 LTS] via Kelvor Encrypted SSH Relay..."),
        QStringLiteral("Kelvor Tunnel established (AES-256-GCM, ECDH Curve25519). Latency: 28ms."),
        QStringLiteral("Welcome to Ubuntu 22.04.3 LTS (GNU/Linux 5.15.0-89-generic x86_64)"),
        QString(),
        QStringLiteral(" * Documentation:  ") + kDocumentationAddress,
        QStringLiteral(" * Management:     ") + kManagementAddress,
        QStringLiteral(" * Support:        ") + kSupportAddress,
        QString(),
        QStringLiteral("System information as of Sun Sep 27 23:38:12 UTC 2026"),
        QStringLiteral("  System load:  0.18               Processes:             142"),
        QStringLiteral("  Usage of /:   34.2% of 49.12GB   Users logged in:       1"),
        QStringLiteral("  Memory usage: 22%                IPv4 address for eth0: 10.0.0.15"),
        QString(),
        QStringLiteral("root@ubuntu-server:~# kelvor-agent status"),
        QStringLiteral("\u25CF kelvor-agent.service - Kelvor Remote Access Agent"),
        QStringLiteral(
            "     Loaded: loaded (/etc/systemd/system/kelvor-agent.service; enabled; vendor preset: "
            "enabled)"),
        QStringLiteral("     Active: active (running) since Sun 2026-09-27 21:10:04 UTC; 2h 28min ago"),
        QStringLiteral("     Main PID: 1204 (kelvor-daemon)"),
        QStringLiteral("     Tasks: 8 (limit: 4651)"),
        QStringLiteral("     Memory: 24.1M"),
        QStringLiteral("     CGroup: /system.slice/kelvor-agent.service"),
        QStringLiteral("             \u2514\u25001204 /usr/local/bin/kelvor-daemon --node-id=srv_01"),
        QString(),
        terminalPrompt(),
    };
    return state;
}

bool answerCommand(TerminalSectionState& state, const QString& text) {
    const QString trimmed = text.trimmed();
    // Spaces alone count as blank, so neither the lines nor the count change and the caller can
    // tell that nothing happened.
    if (trimmed.isEmpty()) {
        return false;
    }
    // The lookup ignores case and outer spaces, so " UPTIME " finds "uptime". Inner spaces still
    // count: "df  -h" with two gets the general answer.
    const QString key = trimmed.toLower();
    if (key == QStringLiteral("clear")) {
        state.outputLines.clear();
        // The size alone would not reveal a clear: two in a row leave one prompt line each time,
        // and only the count differs.
        ++state.clearCount;
    } else {
        // The echo uses the untrimmed text, so the scroll-back shows what was typed. "uptime" adds
        // three lines in all (echo, answer, prompt) and "df -h" adds five.
        state.outputLines.append(terminalPrompt() + text);
        state.outputLines.append(answerLines(key, text));
    }
    state.outputLines.append(terminalPrompt());
    return true;
}

void chooseTerminal(TerminalSectionState& state, const QString& choice) {
    state.selectedTerminal = choice;
    // No prompt follows this note; the next command's echo brings its own.
    state.outputLines.append(QStringLiteral("--- Switched terminal session to ") + choice +
                             QStringLiteral(" ---"));
}

// The order decides for lines that fit several rules: an echo of "Active: active" starts with
// "root@" and takes the prompt's green. The status lines are searched rather than matched at the
// start because "Active: active" is indented there.
QColor terminalLineColour(const QString& line) {
    if (line.startsWith(QStringLiteral("Connecting")) || line.startsWith(QStringLiteral("Kelvor Tunnel"))) {
        return palette::accentCyan;
    }
    if (line.startsWith(QStringLiteral("root@"))) {
        return palette::onlineGreen;
    }
    if (line.contains(QStringLiteral("\u25CF kelvor-agent.service")) ||
        line.contains(QStringLiteral("Active: active"))) {
        return palette::acceptGreen;
    }
    if (line.startsWith(QStringLiteral("Filesystem"))) {
        return palette::amber;
    }
    return palette::white;
}

}  // namespace kelvor
