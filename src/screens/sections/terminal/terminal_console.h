#pragma once

#include <QAbstractScrollArea>
#include <QStringList>

#include <vector>

namespace kelvor {

// The Terminal screen's scroll-back: one monospace row per line, each in the colour its rules
// give, painted straight from the screen's own list of lines. It keeps no copy of them and paints
// only the rows in view, so a session of tens of thousands of lines costs no more per command
// than a short one. Rows do not wrap; a line wider than the panel scrolls sideways. Screen
// readers read the whole scroll-back as one read-only text, which is never joined for them: each
// line's place in it is noted as the line arrives, and a reader gets only the part it asks for.
class TerminalConsole : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit TerminalConsole(QWidget* parent = nullptr);

    // Shows the list, which must outlive the console (the screen's state); clearCount tells a
    // list that was emptied and grew again from one that only grew.
    void render(const QStringList& lines, int clearCount);
    // Jumps, without animation, to the end of the scroll-back as it is now.
    void scrollToEnd();
    int lineHeight() const;
    // The scroll-back as one text, lines joined by line feeds: what screen readers read.
    QString text() const;
    // The characters of text() from start up to end (excluded), and their count, without
    // joining the rest.
    QString text(qsizetype start, qsizetype end) const;
    qsizetype characterCount() const { return m_characterCount; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateScrollRanges();

    const QStringList* m_lines = nullptr;
    int m_clearCount = -1;
    // Lines measured for the widest so far; the width only grows until the next clear.
    qsizetype m_measuredLines = 0;
    int m_widestLine = 0;
    // Where each measured line starts in text(), and the length of text().
    std::vector<qsizetype> m_lineStarts;
    qsizetype m_characterCount = 0;
};

}  // namespace kelvor
