/*
 * Checks the terminal screen's state as plain data, with no window. The tests of commands and
 * target switching start from a fresh initialTerminalState(), hand it by reference to
 * answerCommand or chooseTerminal, and compare the lines, clear count and target left in it.
 * Colours are checked apart from that, because terminalLineColour works from the text of a single
 * line. Nothing changeable is shared between tests, so they pass or fail independently of their
 * order.
 */
#include "screens/sections/terminal/terminal_state.h"

#include <QTest>

using kelvor::TerminalSectionState;

namespace {

// The closing blank belongs to the prompt and makes it 22 characters long. An echo is this string
// with the raw command directly behind it, so "uptime" gives "root@ubuntu-server:~# uptime";
// without the blank the two would run together.
const QString kPrompt = QStringLiteral("root@ubuntu-server:~# ");
const QColor kAccentCyan(0x00, 0xE5, 0xFF);
// The two greens are different on purpose in these expectations: this one goes with lines holding
// the prompt, kAcceptGreen with the service header and the active line. Merging them would hide
// which colour rule was applied.
const QColor kOnlineGreen(0x00, 0xF0, 0x76);
const QColor kAcceptGreen(0x10, 0xB9, 0x81);
const QColor kAmber(0xFF, 0xC1, 0x07);
const QColor kWhite(0xFF, 0xFF, 0xFF);

// Puts the text between the quotes exactly as given, neither trimmed nor escaped, so a command
// with its own quotes or outer blanks shows them again in the answer.
QString successLine(const QString& text) {
    return QStringLiteral("Command \"") + text +
           QStringLiteral("\" executed successfully on remote host [exit code: 0].");
}

}  // namespace

// Qt Test runs the private slots as tests. A slot ending in _data is not a test itself: it fills
// the table for the slot of the same name, which then runs once per row.
class TestTerminalState : public QObject {
    Q_OBJECT

private slots:
    void bannerLineByLine();
    void commandsAppendFromTheTable_data();
    void commandsAppendFromTheTable();
    void blankCommandsChangeNothing_data();
    void blankCommandsChangeNothing();
    void clearLeavesOnlyThePrompt_data();
    void clearLeavesOnlyThePrompt();
    void switchingTargetNotesEveryChoice();
    void lineColours_data();
    void lineColours();
    void typedActiveActiveIsGreenTwoWays();
};

void TestTerminalState::bannerLineByLine() {
    const TerminalSectionState state = kelvor::initialTerminalState();
    QCOMPARE(state.selectedTerminal, QStringLiteral("Ubuntu-Server (10.0.0.15:22)"));
    // The order counts here too, as the lists are compared item by item. The target selected at
    // the start is the first entry.
    QCOMPARE(kelvor::terminalTargets(),
             (QStringList{"Ubuntu-Server (10.0.0.15:22)", "Backup-Server (10.0.0.30:22)",
                          "Dev-PC SSH (192.168.1.25:22)", "Local Bash Console"}));
    QCOMPARE(kelvor::terminalPrompt(), kPrompt);

    // Each line with its length, which pins the runs of blanks that align the columns.
    const QList<std::pair<QString, int>> expected{
        {"Connecting to 10.0.0.15:22 [Ubuntu 22.04.3 LTS] via Kelvor Encrypted SSH Relay...", 81},
        {"Kelvor Tunnel established (AES-256-GCM, ECDH Curve25519). Latency: 28ms.", 72},
        {"Welcome to Ubuntu 22.04.3 LTS (GNU/Linux 5.15.0-89-generic x86_64)", 66},
        {"", 0},
        {" * Documentation:  https://docs.kelvor.example", 19 + 27},
        {" * Management:     https://manage.kelvor.example", 19 + 29},
        {" * Support:        https://support.kelvor.example", 19 + 30},
        {"", 0},
        {"System information as of Sun Sep 27 23:38:12 UTC 2026", 53},
        {"  System load:  0.18               Processes:             142", 61},
        {"  Usage of /:   34.2% of 49.12GB   Users logged in:       1", 59},
        {"  Memory usage: 22%                IPv4 address for eth0: 10.0.0.15", 67},
        {"", 0},
        {"root@ubuntu-server:~# kelvor-agent status", 41},
        {QStringLiteral("\u25CF kelvor-agent.service - Kelvor Remote Access Agent"), 51},
        {"     Loaded: loaded (/etc/systemd/system/kelvor-agent.service; enabled; vendor preset: enabled)",
         95},
        {"     Active: active (running) since Sun 2026-09-27 21:10:04 UTC; 2h 28min ago", 77},
        {"     Main PID: 1204 (kelvor-daemon)", 35},
        {"     Tasks: 8 (limit: 4651)", 27},
        {"     Memory: 24.1M", 18},
        {"     CGroup: /system.slice/kelvor-agent.service", 47},
        {QStringLiteral("             \u2514\u25001204 /usr/local/bin/kelvor-daemon --node-id=srv_01"), 65},
        {"", 0},
        {"root@ubuntu-server:~# ", 22},
    };
    // Has to come before the loop, which uses one index for both lists. A failed QCOMPARE leaves
    // the test, so a shorter scroll-back is never read past its end.
    QCOMPARE(state.outputLines.size(), expected.size());
    for (qsizetype index = 0; index < expected.size(); ++index) {
        const QString where = QStringLiteral("line %1").arg(index + 1);
        QVERIFY2(state.outputLines[index] == expected[index].first, qPrintable(where));
        // Lengths are in UTF-16 units, so the bullet and the box-drawing characters count as one
        // each. This second check catches a blank lost from both the banner and the expected text
        // above.
        QVERIFY2(state.outputLines[index].size() == expected[index].second, qPrintable(where));
    }
    // The three link addresses start in one column.
    for (int index : {4, 5, 6}) {
        // Column 19 is the first number in the sums above: " * Documentation:" takes 17 characters
        // and two blanks follow. The shorter labels are padded with more blanks to reach the same
        // column.
        QCOMPARE(state.outputLines[index].indexOf(QStringLiteral("https://")), 19);
    }
}

// Each row holds a command as typed and only the lines expected between its echo and the closing
// prompt. The test adds those two itself.
void TestTerminalState::commandsAppendFromTheTable_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("answer");

    const QString uptime =
        QStringLiteral(" 23:42:01 up 14 days, 3:12,  1 user,  load average: 0.14, 0.18, 0.15");
    QTest::newRow("uptime") << "uptime" << QStringList{uptime};
    // Letter case and surrounding whitespace, tabs and line breaks included, do not matter when
    // the command is looked up.
    QTest::newRow("UPTIME with blanks around") << " UPTIME " << QStringList{uptime};
    QTest::newRow("uptime with a tab and line break") << "\tUptime\n" << QStringList{uptime};
    QTest::newRow("uname -a") << "uname -a"
                              << QStringList{
                                     "Linux ubuntu-server 5.15.0-89-generic #99-Ubuntu SMP Fri Nov 10 "
                                     "14:48:42 UTC 2023 x86_64 x86_64 x86_64 GNU/Linux"};
    QTest::newRow("df -h") << "df -h"
                           << QStringList{"Filesystem      Size  Used Avail Use% Mounted on",
                                          "/dev/sda1        50G   17G   31G  35% /",
                                          "/dev/sda2       200G   42G  148G  23% /data"};
    // Only the outer whitespace is ignored. Two blanks inside make a different command, which gets
    // the general success line instead of the disk table.
    QTest::newRow("df  -h with two blanks") << "df  -h" << QStringList{successLine("df  -h")};
    QTest::newRow("help") << "HELP"
                          << QStringList{
                                 "Kelvor SSH Console v1.0. Available quick commands: uptime, uname -a, "
                                 "df -h, kelvor-agent status, clear"};
    // The whole command has to match, not just its first word, so this does not bring up the help
    // text.
    QTest::newRow("help me") << "help me" << QStringList{successLine("help me")};
    QTest::newRow("kelvor-agent status is not a key")
        << "kelvor-agent status" << QStringList{successLine("kelvor-agent status")};
    QTest::newRow("systemctl pill's command")
        << "systemctl status kelvor-agent" << QStringList{successLine("systemctl status kelvor-agent")};
    // Trimming serves the lookup alone: the answer quotes the raw text, here with two blanks in
    // front, one behind and the inner quotes unchanged.
    QTest::newRow("unknown, kept untrimmed in the quotes")
        << "  ls \"x\" " << QStringList{successLine("  ls \"x\" ")};
}

void TestTerminalState::commandsAppendFromTheTable() {
    QFETCH(QString, command);
    QFETCH(QStringList, answer);

    TerminalSectionState state = kelvor::initialTerminalState();
    const QStringList before = state.outputLines;
    // True means that the command was acted on; a blank one returns false.
    QVERIFY(kelvor::answerCommand(state, command));

    // The bare prompt that ended the scroll-back stays above the echo.
    QCOMPARE(state.outputLines.mid(0, before.size()), before);
    // The echo carries the raw command, not the trimmed one. "uptime" therefore adds three lines
    // (echo, answer, prompt) and "df -h" adds five, as its answer has three.
    const QStringList expected = QStringList{kPrompt + command} + answer + QStringList{kPrompt};
    QCOMPARE(state.outputLines.mid(before.size()), expected);
    // An ordinary command only lengthens the scroll-back, so the count must not move.
    QCOMPARE(state.clearCount, 0);
}

void TestTerminalState::blankCommandsChangeNothing_data() {
    QTest::addColumn<QString>("command");
    QTest::newRow("empty") << "";
    QTest::newRow("three blanks") << "   ";
    QTest::newRow("tabs and line breaks") << "\t\r\n";
    // U+00A0 and U+3000 lie outside ASCII but count as blank as well, so a check for plain spaces
    // and tabs alone would fail this row.
    QTest::newRow("no-break and ideographic spaces") << QStringLiteral("\u00A0\u3000");
}

void TestTerminalState::blankCommandsChangeNothing() {
    QFETCH(QString, command);
    TerminalSectionState state = kelvor::initialTerminalState();
    // Filled in beforehand so that the last comparison can tell an untouched field from an emptied
    // one. With the field left empty, the two would look the same.
    state.commandField = command;
    const QStringList before = state.outputLines;
    QVERIFY(!kelvor::answerCommand(state, command));
    QCOMPARE(state.outputLines, before);
    QCOMPARE(state.commandField, command);
}

void TestTerminalState::clearLeavesOnlyThePrompt_data() {
    QTest::addColumn<QString>("command");
    QTest::newRow("typed") << "clear";
    QTest::newRow("capitals and blanks") << " CLEAR\t";
}

void TestTerminalState::clearLeavesOnlyThePrompt() {
    QFETCH(QString, command);
    TerminalSectionState state = kelvor::initialTerminalState();
    // Adds output beyond the banner first, so the clear has to drop earlier answers too and not
    // just return to the starting lines.
    kelvor::answerCommand(state, QStringLiteral("df -h"));
    QVERIFY(kelvor::answerCommand(state, command));
    QCOMPARE(state.outputLines, QStringList{kPrompt});
    // The count records that the scroll-back started over. The lines alone cannot show this once
    // new ones have followed, and the console's render takes the count along with the lines.
    QCOMPARE(state.clearCount, 1);
    // Lines after a clear grow the new scroll-back.
    kelvor::answerCommand(state, QStringLiteral("uptime"));
    // One prompt left by the clear, then the echo, the answer and the new prompt: 1 + 3 = 4. The
    // count stays at 1 because these lines continue the same scroll-back.
    QCOMPARE(state.outputLines.size(), 4);
    QCOMPARE(state.clearCount, 1);
}

void TestTerminalState::switchingTargetNotesEveryChoice() {
    TerminalSectionState state = kelvor::initialTerminalState();
    const QStringList before = state.outputLines;
    const QString note = QStringLiteral("--- Switched terminal session to Local Bash Console ---");
    kelvor::chooseTerminal(state, QStringLiteral("Local Bash Console"));
    // Choosing the target that is already selected is not skipped: it adds a second, identical
    // note.
    kelvor::chooseTerminal(state, QStringLiteral("Local Bash Console"));
    QCOMPARE(state.selectedTerminal, QStringLiteral("Local Bash Console"));
    QCOMPARE(state.outputLines, before + (QStringList{note, note}));
    QCOMPARE(kelvor::terminalLineColour(note), kWhite);
    // The prompt and the answers do not follow the target.
    kelvor::answerCommand(state, QStringLiteral("uptime"));
    // The prompt still names ubuntu-server although the local console is selected.
    QCOMPARE(state.outputLines.last(), kPrompt);
}

void TestTerminalState::lineColours_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QColor>("colour");

    QTest::newRow("connecting banner") << "Connecting to 10.0.0.15:22 [Ubuntu]" << kAccentCyan;
    QTest::newRow("tunnel banner") << "Kelvor Tunnel established" << kAccentCyan;
    QTest::newRow("Kelvor alone is not the tunnel") << "Kelvor SSH Console v1.0." << kWhite;
    // Order of the rules: this line also holds "root@" and "Active: active", yet the banner prefix
    // wins and makes it cyan.
    QTest::newRow("connecting before root rule") << "Connecting root@x Active: active" << kAccentCyan;
    QTest::newRow("bare prompt") << "root@ubuntu-server:~# " << kOnlineGreen;
    // The prompt is tested before the active text, so an echo keeps the prompt's green whatever
    // was typed after it.
    QTest::newRow("echo of Active: active") << "root@ubuntu-server:~# Active: active" << kOnlineGreen;
    QTest::newRow("service header") << QStringLiteral(
                                           "\u25CF kelvor-agent.service - Kelvor Remote Access Agent")
                                    << kAcceptGreen;
    // The name alone is not enough; the bullet in front is part of what marks the header.
    QTest::newRow("service name without its bullet") << "kelvor-agent.service" << kWhite;
    QTest::newRow("active line") << "     Active: active (running) since Sun" << kAcceptGreen;
    // "Active: inactive" does not contain "Active: active", so a stopped service stays white.
    QTest::newRow("inactive") << "     Active: inactive (dead)" << kWhite;
    QTest::newRow("df header") << "Filesystem      Size  Used Avail Use% Mounted on" << kAmber;
    QTest::newRow("df row") << "/dev/sda1        50G   17G   31G  35% /" << kWhite;
    // One blank in front is enough to lose the amber, so this rule looks at the start of the line,
    // unlike the active rule, which matches after five blanks.
    QTest::newRow("header not at the start") << " Filesystem" << kWhite;
    QTest::newRow("lower-case prefix") << "connecting" << kWhite;
    QTest::newRow("switch note") << "--- Switched terminal session to Dev-PC SSH (192.168.1.25:22) ---"
                                 << kWhite;
    QTest::newRow("empty") << "" << kWhite;
}

void TestTerminalState::lineColours() {
    QFETCH(QString, line);
    QFETCH(QColor, colour);
    QCOMPARE(kelvor::terminalLineColour(line), colour);
}

void TestTerminalState::typedActiveActiveIsGreenTwoWays() {
    TerminalSectionState state = kelvor::initialTerminalState();
    kelvor::answerCommand(state, QStringLiteral("echo Active: active"));
    // The last three lines are what this command added: echo, answer and closing prompt.
    const QStringList added = state.outputLines.mid(state.outputLines.size() - 3);
    QCOMPARE(kelvor::terminalLineColour(added[0]), kOnlineGreen);
    QCOMPARE(added[1], successLine(QStringLiteral("echo Active: active")));
    // The answer holds no prompt. It turns green because it quotes the command, which brings
    // "Active: active" into the middle of the line, where the rule still finds it.
    QCOMPARE(kelvor::terminalLineColour(added[1]), kAcceptGreen);
    QCOMPARE(kelvor::terminalLineColour(added[2]), kOnlineGreen);
}

// Creates no application object, so the state functions tested here have to work without an event
// loop or a window system.
QTEST_APPLESS_MAIN(TestTerminalState)
#include "test_terminal_state.moc"
