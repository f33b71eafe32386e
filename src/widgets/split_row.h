#pragma once

#include <QWidget>

class QGridLayout;

namespace kelvor {

// Two parts side by side while the width holds them, one above the other when it does not, so a
// narrow window keeps every control in view without a sideways scroll.
class SplitRow : public QWidget {
    Q_OBJECT

public:
    enum class Shares {
        // The trailing part (a heading's controls, a search box) keeps its size at the right edge
        // beside the leading one at its narrowest; below it, it goes to the left.
        TrailingAtItsSize,
        // The same, the trailing part right after the leading one rather than at the right edge.
        TrailingAfterLeading,
        // Both take half the width (two panes) while each has its narrowest width.
        Equal,
    };

    // The row takes both parts over; either may be a bare widget holding a layout of several.
    SplitRow(QWidget* leading, QWidget* trailing, Shares shares = Shares::TrailingAtItsSize,
             QWidget* parent = nullptr);

    void setSpacing(int horizontal, int vertical);
    // Side by side only while the leading part has its natural width, not its narrowest: for a
    // line of texts that would rather move the trailing part down than be cut short.
    void setLeadingWhole(bool whole);
    bool isSideBySide() const { return m_sideBySide; }

    // As narrow as the parts one above the other, so a narrower parent makes the row split.
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int widthSideBySide() const;
    void arrange(bool sideBySide);

    QGridLayout* m_grid;
    QWidget* m_leading;
    QWidget* m_trailing;
    Shares m_shares;
    bool m_leadingWhole = false;
    bool m_sideBySide = false;
};

}  // namespace kelvor
