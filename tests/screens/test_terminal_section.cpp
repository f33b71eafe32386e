#include "screens/sections/terminal/terminal_console.h"
#include "screens/sections/terminal/terminal_section.h"
#include "section_host.h"
#include "support/wheel.h"
#include "theme/animation.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>

using kelvor::TerminalConsole;
using kelvor::TerminalSection;

namespace {

const QString kPrompt = QStringLiteral("root@ubuntu-server:~# ");

// The screen in a stack beside another page, as the shell shows it.
struct Screen : kelvor::test::SectionHost {
    Screen() {
        stack = new QStackedWidget(&host);
        section = new TerminalSection;
        stack->addWidget(section);
        stack->addWidget(new QWidget);
        QVERIFY(show(stack));
    }

    QLineEdit* field() const { return find<QLineEdit>(QStringLiteral("commandField")); }
    TerminalConsole* console() const { return find<TerminalConsole>(QStringLiteral("terminalOutput")); }
    // What the console shows, as screen readers read it.
    QStringList shownLines() const {
        QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(console())->textInterface();
        return text->text(0, text->characterCount()).split(QLatin1Char('\n'));
    }
    void type(const QString& text) const {
        field()->setFocus();
        QTest::keyClicks(field(), text);
    }

    QStackedWidget* stack = nullptr;
    TerminalSection* section = nullptr;
};

}  // namespace

class TestTerminalSection : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { kelvor::Animation::setDurationFactor(0); }
    void personTypesClicksAndSwitches();
    void jumpsToTheEndAfterADelay();
    void consoleAppendsAndStartsOverAfterClear();
    void readersReadAnyStretch();
    void wheelOverTheSelectorSwitchesNothing();
};

void TestTerminalSection::personTypesClicksAndSwitches() {
    Screen screen;
    QCOMPARE(screen.shownLines(), screen.section->state().outputLines);
    QCOMPARE(screen.shownLines().size(), 24);
    // The console reaches screen readers as one read-only text.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(screen.console());
    QVERIFY(accessible->state().readOnly);
    QVERIFY(accessible->textInterface() != nullptr);
    QCOMPARE(accessible->textInterface()->text(0, accessible->textInterface()->characterCount()),
             screen.section->state().outputLines.join(QLatin1Char('\n')));

    // Blanks only: sent with Enter or the button, nothing is added and the blanks stay.
    screen.type(QStringLiteral("   "));
    QTest::keyClick(screen.field(), Qt::Key_Return);
    screen.click(QStringLiteral("executeButton"));
    QCOMPARE(screen.field()->text(), QStringLiteral("   "));
    QCOMPARE(screen.shownLines().size(), 24);

    screen.field()->clear();
    screen.type(QStringLiteral(" UPTIME "));
    QTest::keyClick(screen.field(), Qt::Key_Return);
    QCOMPARE(screen.field()->text(), QString());
    QCOMPARE(screen.shownLines().mid(24),
             (QStringList{kPrompt + " UPTIME ",
                          " 23:42:01 up 14 days, 3:12,  1 user,  load average: 0.14, 0.18, 0.15", kPrompt}));

    // A pill while a command is half typed runs the pill's command and empties the field.
    screen.type(QStringLiteral("unam"));
    screen.click(QStringLiteral("systemctlPill"));
    QCOMPARE(screen.field()->text(), QString());
    QCOMPARE(
        screen.shownLines().mid(27),
        (QStringList{
            kPrompt + "systemctl status kelvor-agent",
            "Command \"systemctl status kelvor-agent\" executed successfully on remote host [exit code: 0].",
            kPrompt}));

    screen.click(QStringLiteral("dfPill"));
    QCOMPARE(screen.shownLines().size(), 35);

    // The send button passes the field's text.
    screen.type(QStringLiteral("help me"));
    screen.click(QStringLiteral("executeButton"));
    QCOMPARE(screen.shownLines().at(36),
             QStringLiteral("Command \"help me\" executed successfully on remote host [exit code: 0]."));

    // The same target twice notes the switch twice.
    auto* selector = screen.find<QComboBox>(QStringLiteral("terminalTargetSelector"));
    selector->setFocus();
    QTest::keyClick(selector, Qt::Key_End);
    QCOMPARE(screen.section->state().selectedTerminal, QStringLiteral("Local Bash Console"));
    emit selector->activated(selector->currentIndex());
    const QString note = QStringLiteral("--- Switched terminal session to Local Bash Console ---");
    QCOMPARE(screen.shownLines().mid(38), (QStringList{note, note}));

    // Elsewhere and back: the scroll-back, the target and a half-typed command are kept.
    screen.type(QStringLiteral("ls -la"));
    screen.stack->setCurrentIndex(1);
    screen.stack->setCurrentIndex(0);
    QCOMPARE(screen.shownLines().size(), 40);
    QCOMPARE(screen.field()->text(), QStringLiteral("ls -la"));
    QCOMPARE(selector->currentText(), QStringLiteral("Local Bash Console"));

    screen.click(QStringLiteral("clearPill"));
    QCOMPARE(screen.shownLines(), QStringList{kPrompt});
    screen.type(QStringLiteral("clear"));
    QTest::keyClick(screen.field(), Qt::Key_Enter);
    QCOMPARE(screen.shownLines(), QStringList{kPrompt});
    QCOMPARE(screen.section->state().outputLines, QStringList{kPrompt});
}

void TestTerminalSection::jumpsToTheEndAfterADelay() {
    QCOMPARE(TerminalSection::kScrollDelayMs, 100);
    Screen screen;
    QScrollBar* scroll = screen.console()->verticalScrollBar();
    for (int index = 0; index < 20; ++index) {
        screen.section->runCommand(QStringLiteral("df -h"));
    }
    QTest::qWait(200);
    QVERIFY(scroll->maximum() > 0);
    QCOMPARE(scroll->value(), scroll->maximum());

    // A person scrolls up, a command follows: the end is reached only once the delay has run.
    scroll->setValue(0);
    screen.section->runCommand(QStringLiteral("uname -a"));
    QCOMPARE(scroll->value(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(scroll->value(), scroll->maximum(), 2000);

    // A blank command schedules nothing.
    scroll->setValue(0);
    screen.section->runCommand(QStringLiteral("  "));
    QTest::qWait(300);
    QCOMPARE(scroll->value(), 0);

    // A screen never laid out has no scroll position to move.
    TerminalSection unshown;
    auto* console = unshown.findChild<TerminalConsole*>(QStringLiteral("terminalOutput"));
    console->resize(400, 100);
    for (int index = 0; index < 20; ++index) {
        unshown.runCommand(QStringLiteral("df -h"));
    }
    QVERIFY(console->verticalScrollBar()->maximum() > 0);
    QTest::qWait(300);
    QCOMPARE(console->verticalScrollBar()->value(), 0);
}

void TestTerminalSection::consoleAppendsAndStartsOverAfterClear() {
    TerminalConsole console;
    console.resize(400, 100);
    console.show();
    QVERIFY(QTest::qWaitForWindowExposed(&console));
    QScrollBar* vertical = console.verticalScrollBar();
    QScrollBar* horizontal = console.horizontalScrollBar();

    QStringList lines{QStringLiteral("a"), QStringLiteral("b")};
    console.render(lines, 0);
    QCOMPARE(console.text(), QStringLiteral("a\nb"));
    QCOMPARE(vertical->maximum(), 0);
    QCOMPARE(horizontal->maximum(), 0);

    // Grown: taller than the panel and wider than it.
    for (int index = 0; index < 10; ++index) {
        lines << QString(80, QLatin1Char('x'));
    }
    console.render(lines, 0);
    QCOMPARE(vertical->maximum(), 2 * 12 + 12 * console.lineHeight() - console.viewport()->height());
    QVERIFY(horizontal->maximum() > 0);
    console.scrollToEnd();
    QCOMPARE(vertical->value(), vertical->maximum());

    // Cleared: the widest line is forgotten with the rest.
    const QStringList cleared{kPrompt};
    console.render(cleared, 1);
    QCOMPARE(console.text(), kPrompt);
    QCOMPARE(vertical->maximum(), 0);
    QCOMPARE(horizontal->maximum(), 0);
}

// Notches of a wheel passing over the target selector add no line and keep the target.
void TestTerminalSection::wheelOverTheSelectorSwitchesNothing() {
    Screen screen;
    auto* selector = screen.find<QComboBox>(QStringLiteral("terminalTargetSelector"));
    for (const int notches : {-1, -1, 2}) {
        kelvor::test::turnWheelOver(selector, notches);
    }
    QCOMPARE(screen.section->state().selectedTerminal, QStringLiteral("Ubuntu-Server (10.0.0.15:22)"));
    QCOMPARE(selector->currentText(), QStringLiteral("Ubuntu-Server (10.0.0.15:22)"));
    QCOMPARE(screen.shownLines().size(), 24);
}

// A reader reads any stretch of the scroll-back, across line feeds, as the lines joined, from
// the places noted as lines arrived: after the scroll-back grew and after it was cleared.
void TestTerminalSection::readersReadAnyStretch() {
    TerminalConsole console;
    QAccessibleTextInterface* reader = QAccessible::queryAccessibleInterface(&console)->textInterface();
    QStringList lines{QStringLiteral("ab"), QString(), QStringLiteral("cde")};
    console.render(lines, 0);
    QCOMPARE(reader->characterCount(), 7);
    lines << QStringLiteral("f") << QString() << QStringLiteral("gh");
    console.render(lines, 0);
    const QStringList cleared{kPrompt, QStringLiteral("x")};
    for (const auto& [shown, clearCount] : {std::pair<const QStringList*, int>{&lines, 0}, {&cleared, 1}}) {
        console.render(*shown, clearCount);
        const QString joined = shown->join(QLatin1Char('\n'));
        QCOMPARE(reader->characterCount(), joined.size());
        for (int start = 0; start <= joined.size(); ++start) {
            for (int end = start; end <= joined.size(); ++end) {
                QCOMPARE(reader->text(start, end), joined.mid(start, end - start));
            }
            // An end of -1 reads to the end.
            QCOMPARE(reader->text(start, -1), joined.mid(start));
        }
    }
    // Past the end, or backwards, reads nothing.
    QCOMPARE(reader->text(5, 99), kPrompt.mid(5) + QStringLiteral("\nx"));
    QCOMPARE(reader->text(3, 1), QString());
}

QTEST_MAIN(TestTerminalSection)
#include "test_terminal_section.moc"
