/*
 * Wraps items into rows with one routine, arrange(), used both to measure and to place.
 * heightForWidth() runs it without moving anything and setGeometry() runs it for real, so the
 * height promised to the parent layout matches the rows that appear. The layout owns the items in
 * m_items until takeAt() hands one over.
 */
#include "widgets/flow_layout.h"

#include <QWidget>

#include <algorithm>

namespace kelvor {

FlowLayout::FlowLayout(QWidget* parent, int horizontalSpacing, int verticalSpacing)
    : QLayout(parent), m_horizontalSpacing(horizontalSpacing), m_verticalSpacing(verticalSpacing) {
    setContentsMargins(0, 0, 0, 0);
}

// Deletes the layout items; a widget wrapped in one belongs to its parent widget and is not
// deleted with it.
FlowLayout::~FlowLayout() {
    while (QLayoutItem* item = takeAt(0)) {
        delete item;
    }
}

void FlowLayout::addItem(QLayoutItem* item) {
    m_items.append(item);
}

int FlowLayout::count() const {
    return static_cast<int>(m_items.size());
}

// value() gives null for an index out of range, which is how Qt's layout code detects the end.
QLayoutItem* FlowLayout::itemAt(int index) const {
    return m_items.value(index);
}

// The caller owns the returned item. The range check comes first because QList::takeAt() requires
// a valid index.
QLayoutItem* FlowLayout::takeAt(int index) {
    if (index < 0 || index >= m_items.size()) {
        return nullptr;
    }
    return m_items.takeAt(index);
}

Qt::Orientations FlowLayout::expandingDirections() const {
    return {};
}

bool FlowLayout::hasHeightForWidth() const {
    return true;
}

int FlowLayout::heightForWidth(int width) const {
    return arrange(QRect(0, 0, width, 0), true);
}

void FlowLayout::setGeometry(const QRect& rectangle) {
    // The base class stores the rectangle that geometry() returns.
    QLayout::setGeometry(rectangle);
    arrange(rectangle, false);
}

QSize FlowLayout::sizeHint() const {
    // One row holding everything: the width the layout would like.
    QSize size(0, 0);
    int visible = 0;
    for (const QLayoutItem* item : m_items) {
        // Empty items, such as hidden widgets, take neither width nor spacing.
        if (item->isEmpty()) {
            continue;
        }
        const QSize itemSize = item->sizeHint();
        size.setWidth(size.width() + itemSize.width() + (visible > 0 ? m_horizontalSpacing : 0));
        size.setHeight(std::max(size.height(), itemSize.height()));
        ++visible;
    }
    const QMargins margins = contentsMargins();
    return size.grownBy(margins);
}

QSize FlowLayout::minimumSize() const {
    // The widest single item: anything narrower cannot be wrapped any further.
    QSize size(0, 0);
    for (const QLayoutItem* item : m_items) {
        if (!item->isEmpty()) {
            size = size.expandedTo(item->minimumSize());
        }
    }
    const QMargins margins = contentsMargins();
    return size.grownBy(margins);
}

int FlowLayout::arrange(const QRect& rectangle, bool testOnly) const {
    const QRect area = rectangle.marginsRemoved(contentsMargins());
    int x = area.x();
    int y = area.y();
    int rowHeight = 0;
    for (QLayoutItem* item : m_items) {
        if (item->isEmpty()) {
            continue;
        }
        const QSize itemSize = item->sizeHint();
        // The first item of a row never wraps, so one wider than the area doesn't leave an empty
        // row above it.
        const bool rowHasItems = x > area.x();
        // QRect::right() is the last pixel inside, hence the + 1. In an area 100 wide with spacing
        // 8 and items of 40 by 20, the second ends at 88 and fits; the third would end at 136 and
        // starts a row at y = 28, for a total height of 48.
        if (rowHasItems && x + itemSize.width() > area.right() + 1) {
            x = area.x();
            y += rowHeight + m_verticalSpacing;
            rowHeight = 0;
        }
        // Only the width is capped to the area; the item keeps its hinted height.
        if (!testOnly) {
            item->setGeometry(
                QRect(QPoint(x, y), itemSize.boundedTo(QSize(area.width(), itemSize.height()))));
        }
        x += itemSize.width() + m_horizontalSpacing;
        rowHeight = std::max(rowHeight, itemSize.height());
    }
    // y started below the top margin, so adding the bottom one makes the result the full outer
    // height.
    return y + rowHeight - rectangle.y() + contentsMargins().bottom();
}

}  // namespace kelvor
