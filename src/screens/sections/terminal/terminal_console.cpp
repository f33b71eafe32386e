/*
 * Draws the terminal's lines straight from a borrowed list and offers the same list to assistive
 * technology as one long text. render() is the way in: it measures the lines not seen before,
 * notes where each begins in the joined text, refreshes the scroll ranges, asks for a repaint and
 * tells an active reader what changed. Painting, text slices and scroll ranges rely on what that
 * pass recorded, so a change to the list must be followed by render(). The accessible wrapper
 * keeps no text of its own and asks the console for it.
 */
#include "screens/sections/terminal/terminal_console.h"

#include "screens/sections/terminal/terminal_state.h"
#include "theme/fonts.h"
#include "theme/palette.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <climits>

namespace kelvor {

namespace {

constexpr int kMargin = 12;

// The scroll-back for assistive technology: one read-only text with no caret or selection.
class TerminalConsoleAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit TerminalConsoleAccessible(TerminalConsole* console)
        : QAccessibleWidget(console, QAccessible::EditableText) {}

    // The base class does not offer the text interface, so without this cast a reader would see a
    // plain widget and never ask for the characters.
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::TextInterface ? static_cast<QAccessibleTextInterface*>(this)
                                                  : QAccessibleWidget::interface_cast(type);
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.readOnly = true;
        state.multiLine = true;
        return state;
    }
    QString text(QAccessible::Text type) const override {
        return type == QAccessible::Value ? console()->text() : QAccessibleWidget::text(type);
    }

    // A negative end is taken as the end of the text; other out-of-range offsets are clamped by
    // the console.
    QString text(int startOffset, int endOffset) const override {
        return console()->text(startOffset, endOffset < 0 ? console()->characterCount() : endOffset);
    }
    int characterCount() const override { return static_cast<int>(console()->characterCount()); }
    void selection(int /*selectionIndex*/, int* startOffset, int* endOffset) const override {
        *startOffset = 0;
        *endOffset = 0;
    }
    int selectionCount() const override { return 0; }
    void addSelection(int /*startOffset*/, int /*endOffset*/) override {}
    void removeSelection(int /*selectionIndex*/) override {}
    void setSelection(int /*selectionIndex*/, int /*startOffset*/, int /*endOffset*/) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int /*position*/) override {}
    QRect characterRect(int /*offset*/) const override { return {}; }
    int offsetAtPoint(const QPoint& /*point*/) const override { return -1; }
    void scrollToSubstring(int /*startIndex*/, int /*endIndex*/) override {}
    // The whole text is reported as a single run without attributes, so a reader stepping from run
    // to run finishes at once.
    QString attributes(int /*offset*/, int* startOffset, int* endOffset) const override {
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }

private:
    TerminalConsole* console() const { return static_cast<TerminalConsole*>(widget()); }
};

// Qt offers each object's class name to its factories. The name and widget checks come before the
// cast because the object may be of another class, and nullptr leaves it to other factories.
QAccessibleInterface* accessibleConsole(const QString& className, QObject* object) {
    if (className == QLatin1String("kelvor::TerminalConsole") && object != nullptr &&
        object->isWidgetType()) {
        return new TerminalConsoleAccessible(static_cast<TerminalConsole*>(object));
    }
    return nullptr;
}

}  // namespace

TerminalConsole::TerminalConsole(QWidget* parent) : QAbstractScrollArea(parent) {
    // A static local is initialised once per process, so creating several consoles still installs
    // the factory a single time.
    static const bool kFactoryInstalled = [] {
        QAccessible::installFactory(accessibleConsole);
        return true;
    }();
    Q_UNUSED(kFactoryInstalled);
    setObjectName(QStringLiteral("terminalOutput"));
    setAccessibleName(QStringLiteral("Terminal output"));
    setFrameShape(QFrame::NoFrame);
    setFont(Fonts::monospace(13));
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
}

// Both the scroll range and the painter take the row height from here; if they used different
// values, the last rows would drift out of reach.
int TerminalConsole::lineHeight() const {
    return fontMetrics().lineSpacing() + 2;
}

void TerminalConsole::render(const QStringList& lines, int clearCount) {
    // The stored count begins at -1, so a first call with 0 starts over as well. A shorter list
    // also forces it, since the recorded starts would point past its end.
    const bool startsOver = clearCount != m_clearCount || lines.size() < m_measuredLines;
    if (startsOver) {
        m_clearCount = clearCount;
        m_measuredLines = 0;
        m_widestLine = 0;
        m_lineStarts.clear();
        m_characterCount = 0;
    }
    const qsizetype before = m_measuredLines;
    const qsizetype charactersBefore = m_characterCount;
    m_lines = &lines;
    const QFontMetrics metrics = fontMetrics();
    for (; m_measuredLines < lines.size(); ++m_measuredLines) {
        const QString& line = lines.at(m_measuredLines);
        m_widestLine = std::max(m_widestLine, metrics.horizontalAdvance(line));
        // Every line but the first follows a line feed.
        const qsizetype start = m_measuredLines == 0 ? 0 : m_characterCount + 1;
        // For the lines "ab", "" and "c" the starts are 0, 3 and 4 and the count ends at 5, the
        // length of the three joined by two line feeds.
        m_lineStarts.push_back(start);
        m_characterCount = start + line.size();
    }
    updateScrollRanges();
    viewport()->update();
    if (!QAccessible::isActive()) {
        return;
    }
    if (startsOver) {
        // The old text is gone with the lines; a reader starts over from the new one.
        QAccessibleTextUpdateEvent event(this, 0, QString(), text());
        QAccessible::updateAccessibility(&event);
    } else if (m_measuredLines > before) {
        // The slice begins at the old end of the text, so for lines added after existing ones it
        // includes the line feed that separates them.
        QAccessibleTextInsertEvent event(this, static_cast<int>(charactersBefore),
                                         text(charactersBefore, m_characterCount));
        QAccessible::updateAccessibility(&event);
    }
}

QString TerminalConsole::text() const {
    return text(0, m_characterCount);
}

QString TerminalConsole::text(qsizetype start, qsizetype end) const {
    start = std::clamp<qsizetype>(start, 0, m_characterCount);
    end = std::clamp<qsizetype>(end, start, m_characterCount);
    QString result;
    // This also covers a list without lines: there are no starts then, and stepping back from the
    // search result below would leave the vector.
    if (m_lines == nullptr || start == end) {
        return result;
    }
    result.reserve(end - start);
    // The last line starting at or before start.
    auto line = std::upper_bound(m_lineStarts.cbegin(), m_lineStarts.cend(), start) - 1;
    for (qsizetype position = start; position < end; ++line) {
        const qsizetype lineStart = *line;
        const QString& lineText = m_lines->at(line - m_lineStarts.cbegin());
        if (position < lineStart) {
            // The line feed before this line.
            result += QLatin1Char('\n');
            position = lineStart;
        }
        const qsizetype take = std::min(end, lineStart + lineText.size()) - position;
        result += QStringView(lineText).mid(position - lineStart, take);
        position += take;
        if (position < end && line + 1 == m_lineStarts.cend()) {
            break;
        }
    }
    return result;
}

void TerminalConsole::scrollToEnd() {
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void TerminalConsole::updateScrollRanges() {
    const qsizetype lineCount = m_lines != nullptr ? m_lines->size() : 0;
    // Scroll bars take an int, so the height is worked out in a wider type and capped only at the
    // end. With rows of 20, 100 lines need 24 + 2000 = 2024 pixels; a viewport of 500 leaves a
    // maximum of 1524.
    const qint64 contentHeight = 2 * kMargin + lineCount * lineHeight();
    const int viewportHeight = viewport()->height();
    verticalScrollBar()->setRange(
        0, static_cast<int>(std::min<qint64>(std::max<qint64>(0, contentHeight - viewportHeight), INT_MAX)));
    verticalScrollBar()->setSingleStep(lineHeight());
    verticalScrollBar()->setPageStep(viewportHeight);
    horizontalScrollBar()->setRange(0, std::max(0, 2 * kMargin + m_widestLine - viewport()->width()));
    horizontalScrollBar()->setSingleStep(fontMetrics().averageCharWidth() * 4);
    horizontalScrollBar()->setPageStep(viewport()->width());
}

void TerminalConsole::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // The viewport's size is part of both ranges and both page steps, so they go stale with each
    // resize.
    updateScrollRanges();
}

void TerminalConsole::paintEvent(QPaintEvent* event) {
    if (m_lines == nullptr || m_lines->isEmpty()) {
        return;
    }
    QPainter painter(viewport());
    painter.setFont(font());
    const int rowHeight = lineHeight();
    const int top = verticalScrollBar()->value();
    const QRect dirty = event->rect();
    // Only the rows that meet the repainted area.
    const qsizetype first = std::max<qsizetype>(0, (top + dirty.top() - kMargin) / rowHeight);
    // With rows of 20, a scroll value of 100 and a repaint of pixels 0 to 59, the rows run from 88
    // / 20 = 4 to 147 / 20 = 7. The cap keeps the space below the last line from indexing past the
    // list.
    const qsizetype last =
        std::min<qsizetype>(m_lines->size() - 1, (top + dirty.bottom() - kMargin) / rowHeight);
    const int left = kMargin - horizontalScrollBar()->value();
    // drawText clips to its rectangle, so the rectangle must be as wide as the widest line or the
    // far end would vanish when scrolled sideways.
    const int textWidth = std::max(m_widestLine, viewport()->width());
    for (qsizetype index = first; index <= last; ++index) {
        const QString& line = m_lines->at(index);
        if (line.isEmpty()) {
            continue;
        }
        const int y = static_cast<int>(kMargin + index * rowHeight - top);
        painter.setPen(terminalLineColour(line));
        painter.drawText(QRect(left, y, textWidth, rowHeight),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
    }
}

}  // namespace kelvor
