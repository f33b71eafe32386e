/*
 * Places ready-made widgets in a grid and handles two special cases, an empty selection and a
 * short last row. Each arrange() builds a new grid, sets which cards are visible, then either
 * shows the empty text (or hides the area) or fills the cells row by row. The empty text and the
 * filler cells stay children of the area between calls and are reused.
 */
#include "widgets/card_list.h"

#include "theme/fonts.h"
#include "theme/palette.h"
#include "widgets/text_label.h"

#include <QGridLayout>
#include <QLabel>

namespace kelvor {

CardGrid::CardGrid(QWidget* area, CardListLook look) : m_area(area), m_look(std::move(look)) {
    if (!m_look.emptyText.isEmpty()) {
        m_emptyText =
            makeTextLabel(m_look.emptyText, Fonts::ui(m_look.emptyPixelSize), palette::mutedText, area);
        m_emptyText->setObjectName(m_look.emptyObjectName);
        m_emptyText->setAlignment(Qt::AlignCenter);
        m_emptyText->setWordWrap(m_look.emptyWraps);
        m_emptyText->hide();
    }
}

void CardGrid::arrange(const QList<QWidget*>& cards, const QList<QWidget*>& shown, int columns) {
    // A fresh grid each time: an old one would keep the columns it once had.
    delete m_area->layout();
    // Deleting the old layout left its widgets alive in the area. It had to go first, as a widget
    // accepts no second layout.
    auto* grid = new QGridLayout(m_area);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(m_look.spacing);
    for (QWidget* card : cards) {
        card->setVisible(shown.contains(card));
    }
    for (QWidget* cell : std::as_const(m_fillers)) {
        cell->hide();
    }
    if (shown.isEmpty()) {
        if (m_emptyText != nullptr) {
            // The grid's margins, not the label's: the application's style sheet resets a label's
            // own margins when it polishes the label.
            grid->setContentsMargins(0, m_look.emptyPadding, 0, m_look.emptyPadding);
            grid->addWidget(m_emptyText, 0, 0);
            m_emptyText->show();
        } else {
            m_area->hide();
        }
        return;
    }
    if (m_emptyText != nullptr) {
        m_emptyText->hide();
    } else {
        m_area->show();
    }
    for (int index = 0; index < shown.size(); ++index) {
        // With 3 columns, index 4 lands in row 1, column 1. `columns` must be above zero, being
        // the divisor here and below.
        grid->addWidget(shown.at(index), index / columns, index % columns, m_look.cardAlignment);
    }
    // A column without any widget would get no width.
    const int fillers = (columns - static_cast<int>(shown.size()) % columns) % columns;
    // 7 cards in 3 columns need (3 - 1) % 3 = 2 fillers, at places 7 and 8; for 6 cards the outer
    // remainder turns 3 into 0.
    while (m_fillers.size() < fillers) {
        auto* cell = new QWidget(m_area);
        cell->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        cell->setMinimumWidth(m_look.fillerMinimumWidth);
        m_fillers.append(cell);
    }
    for (int index = 0; index < fillers; ++index) {
        const int at = static_cast<int>(shown.size()) + index;
        grid->addWidget(m_fillers.at(index), at / columns, at % columns);
        m_fillers.at(index)->show();
    }
    for (int index = 0; index < columns; ++index) {
        grid->setColumnStretch(index, 1);
    }
}

void CardGrid::discard(QWidget* card) {
    card->hide();
    // Leaves the area and its layout at once, though the deletion waits for the event loop.
    card->setParent(nullptr);
    card->deleteLater();
}

}  // namespace kelvor
