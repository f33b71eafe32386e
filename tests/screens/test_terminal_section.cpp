#include "screens/sections/terminal_console.h"
#include "screens/sections/terminal_section.h"
#include "support/named_widgets.h"
#include "theme/animation.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QTextBlock>
#include <QVBoxLayout>

using kelvor::TerminalConsole;
using kelvor::TerminalSection;

namespace {

const QString kPrompt = QStringLiteral("root@ubuntu-server:~# ");

// The screen in a stack beside another page, as the shell shows it.
struct Screen {
    Screen() {
        host.resize(1280, 820);
        stack = new QStackedWidget(&host);
        section = new TerminalSection;
        stack->addWidget(section);
        stack->addWidget(new QWidget);
        auto* layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(stack);
        host.show();
    }

    template <typename Widget>
    Widget* find(const QString& name) const {
        return kelvor::test::findNamed<Widget>(host, name);
    }
    void click(const QString& name) const { kelvor::test::clickNamed(host, name); }
    QLineEdit* field() const { return find<QLineEdit>(QStringLiteral("commandField")); }
    TerminalConsole* console() const { return find<TerminalConsole>(QStringLiteral("terminalOutput")); }
    QStringList shownLines() const { return console()->toPlainText().split(QLatin1Char('\n')); }
    QColor colourOfLine(int index) const {
        const QTextBlock block = console()->document()->findBlockByNumber(index);
        return block.begin().fragment().charFormat().foreground().color();
    }
    void type(const QString& text) const {
        field()->setFocus();
        QTest::keyClicks(field(), text);
    }

    QWidget host;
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
};

void TestTerminalSection::personTypesClicksAndSwitches() {
    Screen screen;
    QVERIFY(QTest::qWaitForWindowExposed(&screen.host));
    QCOMPARE(screen.shownLines(), screen.section->state().outputLines);
    QCOMPARE(screen.shownLines().size(), 24);
    QCOMPARE(screen.colourOfLine(0), QColor(0x00, 0xE5, 0xFF));
    QCOMPARE(screen.colourOfLine(14), QColor(0x10, 0xB9, 0x81));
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
    QCOMPARE(screen.colourOfLine(24), QColor(0x00, 0xF0, 0x76));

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
    QCOMPARE(screen.colourOfLine(31), QColor(0xFF, 0xC1, 0x07));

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
    QCOMPARE(screen.colourOfLine(38), QColor(0xFF, 0xFF, 0xFF));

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
    QVERIFY(QTest::qWaitForWindowExposed(&screen.host));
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
}

void TestTerminalSection::consoleAppendsAndStartsOverAfterClear() {
    TerminalConsole console;
    console.render({QStringLiteral("a"), QStringLiteral("b")}, 0);
    QTextBlock first = console.document()->firstBlock();
    console.render({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}, 0);
    // Appended: the first block is the same one, not a rebuilt copy.
    QCOMPARE(console.document()->firstBlock(), first);
    QCOMPARE(console.toPlainText(), QStringLiteral("a\nb\nc"));
    console.render({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}, 0);
    QCOMPARE(console.document()->blockCount(), 3);
    console.render({kPrompt}, 1);
    QCOMPARE(console.toPlainText(), kPrompt);
    console.render({kPrompt, QStringLiteral("x")}, 1);
    QCOMPARE(console.toPlainText(), kPrompt + QStringLiteral("\nx"));
}

QTEST_MAIN(TestTerminalSection)
#include "test_terminal_section.moc"
