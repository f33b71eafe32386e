#pragma once

#include <QAbstractScrollArea>
#include <QStringList>

namespace kelvor {

// The Terminal screen's scroll-back: one monospace row per line, each in the colour its rules
// give, painted straight from the screen's own list of lines. It keeps no copy of them and paints
// only the rows in view, so a session of tens of thousands of lines costs no more per command
// than a short one. Rows do not wrap; a line wider than the panel scrolls sideways. Screen
// readers read the whole scroll-back as one read-only text.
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
};

}  // namespace kelvor
