/*
 * Builds the terminal page and connects its controls to the screen state. Each pill, the Enter key
 * and the send button lead to runCommand(), which lets answerCommand() change the state and, if
 * something was answered, schedules a jump to the end. Handlers make their changes through
 * update(), and render() carries the state back to the selector, the command field and the
 * console. The builders must run before the first render(), because they create the widgets it
 * writes to.
 */
#include "screens/sections/terminal/terminal_section.h"

#include "screens/sections/section_page.h"
#include "screens/sections/terminal/terminal_console.h"
#include "theme/fonts.h"
#include "theme/palette.h"
#include "widgets/card.h"
#include "widgets/chip_button.h"
#include "widgets/divider.h"
#include "widgets/flow_layout.h"
#include "widgets/icon_button.h"
#include "widgets/pill.h"
#include "widgets/selector.h"
#include "widgets/text_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

namespace kelvor {

namespace {

constexpr int kPageMargin = 32;

PillLook quickPillLook() {
    return {.textColour = palette::secondaryText,
            .background = palette::surface,
            .borderColour = palette::border,
            .monospace = true,
            // A weight shipped beside the program, so every machine measures the same glyphs.
            .weight = QFont::Normal,
            .radius = 8.0};
}

PillLook connectedBadgeLook() {
    return {.textColour = palette::onlineGreen, .iconName = QStringLiteral("lock")};
}

}  // namespace

TerminalSection::TerminalSection(QWidget* parent) : StatefulScreen(initialTerminalState(), parent) {
    setObjectName(QStringLiteral("terminalSection"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kPageMargin, kPageMargin, kPageMargin, kPageMargin);
    layout->setSpacing(20);
    layout->addWidget(buildHeader());
    layout->addLayout(buildQuickPills());
    // The stretch gives the panel the height left over by the heading and the pills.
    layout->addWidget(buildTerminalPanel(), 1);
    render();
}

QWidget* TerminalSection::buildHeader() {
    m_targetSelector = new Selector;
    m_targetSelector->setObjectName(QStringLiteral("terminalTargetSelector"));
    m_targetSelector->addItems(terminalTargets());
    m_targetSelector->setFont(Fonts::ui(13));
    // Every choice counts, the one already shown included.
    connect(m_targetSelector, &QComboBox::activated, this, [this](int index) {
        // The choice is passed on as the item's text, because the state keeps the target by its
        // label and not by its index.
        const QString choice = m_targetSelector->itemText(index);
        update([&choice](TerminalSectionState& state) { chooseTerminal(state, choice); });
    });
    auto* badge = new Pill(QStringLiteral("SSH2 Connected"), connectedBadgeLook());
    badge->setObjectName(QStringLiteral("sshConnectedBadge"));
    return makeSectionHeading(
        QStringLiteral("Interactive SSH Terminal"),
        QStringLiteral("Zero-latency cryptographic shell directly connected via Kelvor Relay Tunnel"),
        {m_targetSelector, badge});
}

QLayout* TerminalSection::buildQuickPills() {
    auto* pills = new FlowLayout(nullptr, 8, 8);
    // Label and command are separate because they can differ: the "systemctl status" pill sends
    // "systemctl status kelvor-agent", which has no entry in the table and so gets the general
    // answer.
    const struct {
        const char* objectName;
        QString label;
        QString command;
    } kPills[] = {
        {"uptimePill", QStringLiteral("uptime"), QStringLiteral("uptime")},
        {"unamePill", QStringLiteral("uname -a"), QStringLiteral("uname -a")},
        {"dfPill", QStringLiteral("df -h"), QStringLiteral("df -h")},
        {"systemctlPill", QStringLiteral("systemctl status"),
         QStringLiteral("systemctl status kelvor-agent")},
        {"clearPill", QStringLiteral("clear"), QStringLiteral("clear")},
    };
    for (const auto& pill : kPills) {
        auto* chip = new ChipButton(pill.label, quickPillLook());
        chip->setObjectName(QLatin1String(pill.objectName));
        // The command is copied into the handler, since the array is local and gone by the time a
        // pill is clicked.
        connect(chip, &QAbstractButton::clicked, this,
                [this, command = pill.command] { runCommand(command); });
        pills->addWidget(chip);
    }
    return pills;
}

QWidget* TerminalSection::buildTerminalPanel() {
    auto* panel = new Card;
    panel->setObjectName(QStringLiteral("terminalPanel"));
    panel->setBackground(palette::sessionViewport);
    // Inside the rounded border, so rows scrolled half out of view do not cross it.
    panel->contentLayout()->setContentsMargins(1, 6, 1, 1);
    panel->contentLayout()->setSpacing(0);

    m_console = new TerminalConsole;
    panel->contentLayout()->addWidget(m_console, 1);
    panel->contentLayout()->addWidget(makeDivider());

    auto* inputRow = new QHBoxLayout;
    inputRow->setContentsMargins(16, 8, 8, 8);
    inputRow->setSpacing(6);
    QLabel* prompt = makeTextLabel(terminalPrompt(), Fonts::monospace(13, QFont::Bold), palette::onlineGreen);
    prompt->setObjectName(QStringLiteral("terminalPrompt"));
    inputRow->addWidget(prompt);

    m_commandField = new QLineEdit;
    m_commandField->setObjectName(QStringLiteral("commandField"));
    m_commandField->setFrame(false);
    m_commandField->setFont(Fonts::monospace(13));
    m_commandField->setPlaceholderText(QStringLiteral("Type command and press Enter..."));
    m_commandField->setAccessibleName(m_commandField->placeholderText());
    // Keeps the state equal to the field on each edit, which includes a setText() from render().
    // By then both hold the same text, so the comparison in render() finds nothing to write and no
    // loop starts.
    connect(m_commandField, &QLineEdit::textChanged, this, [this](const QString& typed) {
        update([&typed](TerminalSectionState& state) { state.commandField = typed; });
    });
    connect(m_commandField, &QLineEdit::returnPressed, this, [this] { runCommand(m_commandField->text()); });
    inputRow->addWidget(m_commandField, 1);

    auto* send = new IconButton(QStringLiteral("send"), QStringLiteral("Execute Command"));
    send->setObjectName(QStringLiteral("executeButton"));
    send->setIconColour(palette::accentCyan);
    // Reads the state where Enter reads the field; the textChanged handler keeps the two the same.
    connect(send, &QAbstractButton::clicked, this, [this] { runCommand(m_state.commandField); });
    inputRow->addWidget(send);
    panel->contentLayout()->addLayout(inputRow);
    return panel;
}

void TerminalSection::runCommand(const QString& text) {
    bool answered = false;
    update([&](TerminalSectionState& state) {
        // text can be a reference to the state's own commandField, as it is from the send button.
        // The field may therefore be cleared only after the command has been answered, or the
        // command itself would be wiped.
        answered = answerCommand(state, text);
        if (answered) {
            // A pill's command also clears whatever was half typed in the field; a blank command
            // leaves it alone.
            state.commandField.clear();
        }
    });
    if (answered) {
        // Each command its own jump; bound to this screen, so nothing runs once it is gone.
        QTimer::singleShot(kScrollDelayMs, this, &TerminalSection::jumpToEnd);
    }
}

void TerminalSection::jumpToEnd() {
    // The flag is set at the first show and never reset, so commands run before that do not move
    // the scroll-back, while hiding the page later does not stop the jump.
    if (m_hasBeenShown) {
        m_console->scrollToEnd();
    }
}

void TerminalSection::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_hasBeenShown = true;
}

void TerminalSection::render() {
    {
        // Selecting from code would otherwise send the selector's change signals as if the choice
        // were new. The text has to match one of the items, because a selector that is not
        // editable ignores an unknown one.
        const QSignalBlocker blocker(m_targetSelector);
        m_targetSelector->setCurrentText(m_state.selectedTerminal);
    }
    m_targetSelector->setAccessibleName(m_state.selectedTerminal);
    // Only text set from outside is written back: rewriting what was just typed would move the cursor.
    if (m_commandField->text() != m_state.commandField) {
        m_commandField->setText(m_state.commandField);
    }
    // The console keeps the address of this list and paints from it later, so the list has to stay
    // the same object, changed in place.
    m_console->render(m_state.outputLines, m_state.clearCount);
}

}  // namespace kelvor
