#pragma once

#include <QPlainTextEdit>
#include <QStringList>

namespace kelvor {

// The Terminal screen's scroll-back: a read-only monospace text, each line in the colour its
// rules give. It appends only the lines it has not shown yet, so a long session costs the same
// per command as a short one; after a "clear" it starts over. Screen readers read it as one text.
class TerminalConsole : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit TerminalConsole(QWidget* parent = nullptr);

    // Brings the text in line with the scroll-back; clearCount tells a cleared one from a grown one.
    void render(const QStringList& lines, int clearCount);
    // Jumps, without animation, to the end of the text as it is now.
    void scrollToEnd();
    bool isAtEnd() const;

private:
    int m_clearCount = -1;
    qsizetype m_shownLines = 0;
};

}  // namespace kelvor
