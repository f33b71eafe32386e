/*
 * Shows the terminal's lines in a read-only text editor that keeps its own copy of them. render()
 * compares the given list with the number of lines already shown, empties the document if the list
 * started over, and appends the rest in their colours. A line edited in place after it was shown
 * is not noticed, so the list may only grow or be cleared.
 */
#include "screens/sections/terminal_console.h"

#include "screens/sections/terminal_state.h"
#include "theme/fonts.h"
#include "theme/palette.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>

namespace kelvor {

TerminalConsole::TerminalConsole(QWidget* parent) : QPlainTextEdit(parent) {
    setObjectName(QStringLiteral("terminalOutput"));
    setAccessibleName(QStringLiteral("Terminal output"));
    setReadOnly(true);
    // An undo stack would keep a second copy of every line ever shown.
    setUndoRedoEnabled(false);
    setFrameShape(QFrame::NoFrame);
    setFont(Fonts::monospace(13));
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFocusPolicy(Qt::ClickFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette colours = palette();
    // Base and viewport are both left unpainted, so the background behind the editor shows
    // through.
    colours.setColor(QPalette::Base, Qt::transparent);
    colours.setColor(QPalette::Text, palette::white);
    setPalette(colours);
    viewport()->setAutoFillBackground(false);
    document()->setDocumentMargin(12);
}

void TerminalConsole::render(const QStringList& lines, int clearCount) {
    // The stored count begins at -1, so a first call with 0 clears too.
    if (clearCount != m_clearCount || lines.size() < m_shownLines) {
        clear();
        m_clearCount = clearCount;
        m_shownLines = 0;
    }
    if (lines.size() == m_shownLines) {
        return;
    }
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    // One edit block groups the insertions, so the document is laid out once and not per line.
    cursor.beginEditBlock();
    QTextCharFormat format;
    for (qsizetype index = m_shownLines; index < lines.size(); ++index) {
        // An empty document already holds the first line's block.
        if (index > 0) {
            cursor.insertBlock();
        }
        format.setForeground(terminalLineColour(lines.at(index)));
        cursor.insertText(lines.at(index), format);
    }
    cursor.endEditBlock();
    m_shownLines = lines.size();
}

void TerminalConsole::scrollToEnd() {
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

// Also true when everything fits, as value and maximum are then both 0.
bool TerminalConsole::isAtEnd() const {
    return verticalScrollBar()->value() == verticalScrollBar()->maximum();
}

}  // namespace kelvor
