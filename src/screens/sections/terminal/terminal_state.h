#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

namespace kelvor {

// Everything the Terminal screen remembers while the program runs; nothing is stored.
struct TerminalSectionState {
    // One of terminalTargets(); the first at start.
    QString selectedTerminal;
    // The scroll-back, oldest first, one entry per displayed line; only "clear" empties it.
    QStringList outputLines;
    // Counts the times the scroll-back was emptied, so a view that appends only new lines knows
    // when it must start over.
    int clearCount = 0;
    // The command field's text, as typed.
    QString commandField;
};

// The prompt ends every answer and starts every echo; the same for every target.
QString terminalPrompt();
const QStringList& terminalTargets();
TerminalSectionState initialTerminalState();

// Answers a command from the fixed table: the echo, the answer (or, for "clear", an emptied
// scroll-back) and a bare prompt. A blank command changes nothing and returns false.
bool answerCommand(TerminalSectionState& state, const QString& text);
// Notes the chosen target in the scroll-back, even when it was already selected.
void chooseTerminal(TerminalSectionState& state, const QString& choice);

// The colour of a scroll-back line: the first rule that holds wins.
QColor terminalLineColour(const QString& line);

}  // namespace kelvor
