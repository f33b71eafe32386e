#pragma once

#include "screens/sections/terminal/terminal_state.h"
#include "screens/stateful_screen.h"

#include <QWidget>

class QLineEdit;

namespace kelvor {

class Selector;
class TerminalConsole;

// An SSH console answered locally from a fixed table: the banner, a target selector that only
// notes the switch, five quick-command pills and a command line. Opens no connection.
class TerminalSection : public StatefulScreen<TerminalSectionState> {
    Q_OBJECT

public:
    // How long after a command the scroll-back jumps to its end, once the new lines are laid out.
    static constexpr int kScrollDelayMs = 100;

    explicit TerminalSection(QWidget* parent = nullptr);

    // The one entry point for commands: the field's Enter and send button, and every pill.
    void runCommand(const QString& text);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildHeader();
    QLayout* buildQuickPills();
    QWidget* buildTerminalPanel();
    void jumpToEnd();
    void render() override;

    // The scroll-back has a scroll position only once it has been laid out on screen.
    bool m_hasBeenShown = false;

    Selector* m_targetSelector = nullptr;
    TerminalConsole* m_console = nullptr;
    QLineEdit* m_commandField = nullptr;
};

}  // namespace kelvor
