/*
 * Holds two widgets in a grid and moves the trailing one between the cell beside the leading one
 * and the cell below it. Each resize compares the row's width with widthSideBySide, and arrange
 * acts only when the answer changes. The leading widget never leaves its cell.
 */
#include "widgets/split_row.h"

#include <QGridLayout>

#include <algorithm>

namespace kelvor {

namespace {
// What a layout gives the part at the least, and what it asks for.
int leastWidth(const QWidget* part) {
    return std::max(part->minimumWidth(), part->minimumSizeHint().width());
}

int askedWidth(const QWidget* part) {
    return std::max(part->sizeHint().width(), leastWidth(part));
}
}  // namespace

SplitRow::SplitRow(QWidget* leading, QWidget* trailing, Shares shares, QWidget* parent)
    : QWidget(parent)
    , m_grid(new QGridLayout(this))
    , m_leading(leading)
    , m_trailing(trailing)
    , m_shares(shares) {
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setHorizontalSpacing(16);
    m_grid->setVerticalSpacing(12);
    // Followed by the trailing part, the leading part keeps its own width too.
    m_grid->addWidget(
        m_leading, 0, 0,
        shares == Shares::TrailingAfterLeading ? Qt::AlignLeft | Qt::AlignVCenter : Qt::Alignment());
    m_grid->addWidget(m_trailing, 1, 0, shares == Shares::Equal ? Qt::Alignment() : Qt::AlignLeft);
    // m_sideBySide is still false, matching the cell below used just above, so this call is not
    // skipped and also sets the column stretches.
    arrange(true);
}

// The horizontal gap counts towards the width needed side by side, but the arrangement is tested
// again only at the next resize or setLeadingWhole call.
void SplitRow::setSpacing(int horizontal, int vertical) {
    m_grid->setHorizontalSpacing(horizontal);
    m_grid->setVerticalSpacing(vertical);
}

void SplitRow::setLeadingWhole(bool whole) {
    m_leadingWhole = whole;
    arrange(width() >= widthSideBySide());
}

int SplitRow::widthSideBySide() const {
    const int leading = m_leadingWhole ? askedWidth(m_leading) : leastWidth(m_leading);
    const int trailing = m_shares == Shares::Equal ? leastWidth(m_trailing) : askedWidth(m_trailing);
    // Equal halves must each hold the wider part: parts of 200 and 150 with a gap of 16 need 416,
    // while the other modes need 366.
    return (m_shares == Shares::Equal ? 2 * std::max(leading, trailing) : leading + trailing) +
           m_grid->horizontalSpacing();
}

QSize SplitRow::minimumSizeHint() const {
    // Side by side, the grid's own minimum is about the sum of both parts, which would stop a
    // parent from ever making the row narrow enough to split.
    return {std::max(leastWidth(m_leading), leastWidth(m_trailing)), QWidget::minimumSizeHint().height()};
}

void SplitRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange(width() >= widthSideBySide());
}

void SplitRow::arrange(bool sideBySide) {
    if (sideBySide == m_sideBySide) {
        return;
    }
    m_sideBySide = sideBySide;
    m_grid->removeWidget(m_trailing);
    const bool equal = m_shares == Shares::Equal;
    const bool after = m_shares == Shares::TrailingAfterLeading;
    if (sideBySide) {
        m_grid->addWidget(
            m_trailing, 0, 1,
            equal ? Qt::Alignment() : (after ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter);
    } else {
        m_grid->addWidget(m_trailing, 1, 0, equal ? Qt::Alignment() : Qt::AlignLeft);
    }
    // The column that takes the room left: the leading one, or the trailing one it should follow.
    m_grid->setColumnStretch(0, after && sideBySide ? 0 : 1);
    // Equal stretches halve the width. Stacked, the second column is empty and must take no share.
    m_grid->setColumnStretch(1, (equal || after) && sideBySide ? 1 : 0);
}

}  // namespace kelvor
