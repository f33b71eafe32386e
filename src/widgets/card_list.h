#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include <utility>

class QLabel;

namespace kelvor {

// How a CardList lays its cards out and what it says when it shows none.
struct CardListLook {
    // Between two cards, across and down.
    int spacing = 0;
    // Where a card sits in its cell; none fills the cell.
    Qt::Alignment cardAlignment{};
    // A short last row is completed with empty cells, so its cards keep the width of those
    // above; each holds its column at least this wide.
    int fillerMinimumWidth = 0;
    // Centred in place of the cards while none is shown. A list without a text takes no room then.
    QString emptyText{};
    QString emptyObjectName{};
    int emptyPixelSize = 14;
    // Above and below the empty text.
    int emptyPadding = 0;
    bool emptyWraps = false;
};

// The half of CardList that knows nothing of keys: places widgets in an area's grid.
class CardGrid {
public:
    CardGrid(QWidget* area, CardListLook look);

    // Shows `shown` in rows of `columns`, in that order, and hides the rest of `cards`.
    void arrange(const QList<QWidget*>& cards, const QList<QWidget*>& shown, int columns);
    // Takes a card out for good. Not deleted at once: it may be going away from inside its own
    // button's click.
    static void discard(QWidget* card);

    QWidget* area() const { return m_area; }

private:
    QWidget* m_area;
    CardListLook m_look;
    QLabel* m_emptyText = nullptr;
    // Made when first needed to complete a short last row.
    QList<QWidget*> m_fillers;
};

// Keeps a column or grid of cards in step with a list that changes: one card per key, made when
// its key first appears, kept (and refreshed) while the key stays, removed when it goes. What is
// shown is a subset of the keys in any order, laid out in rows of a number of columns, fixed or
// following the width. Nothing is laid out again while neither the shown keys nor the columns
// change, so a render that changes neither costs no layout.
template <typename Key, typename CardType>
class CardList {
public:
    // The number of columns for the width the cards have.
    using ColumnRule = int (*)(int width);

    // The cards and the empty text live in `area`, whose layout the list owns.
    CardList(QWidget* area, CardListLook look) : m_grid(area, std::move(look)) {}

    QWidget* area() const { return m_grid.area(); }

    // One card per key, in key order: a key without a card gets make(index), a card whose key is
    // gone is discarded, then every card gets refresh(card, index); index is the key's place in
    // `keys`. A new card stays hidden until show() places it.
    template <typename Make, typename Refresh>
    void setKeys(const QList<Key>& keys, Make&& make, Refresh&& refresh) {
        QList<CardType*> cards;
        cards.reserve(keys.size());
        for (qsizetype index = 0; index < keys.size(); ++index) {
            const qsizetype had = m_keys.indexOf(keys.at(index));
            CardType* card = had >= 0 ? m_cards.at(had) : make(index);
            if (had < 0) {
                if (card->parentWidget() != m_grid.area()) {
                    card->setParent(m_grid.area());
                }
                card->hide();
            }
            cards.append(card);
        }
        for (qsizetype index = 0; index < m_keys.size(); ++index) {
            if (!keys.contains(m_keys.at(index))) {
                CardGrid::discard(m_cards.at(index));
            }
        }
        m_keys = keys;
        m_cards = std::move(cards);
        for (qsizetype index = 0; index < m_cards.size(); ++index) {
            refresh(m_cards.at(index), index);
        }
    }
    template <typename Make>
    void setKeys(const QList<Key>& keys, Make&& make) {
        setKeys(keys, std::forward<Make>(make), [](CardType*, qsizetype) {});
    }

    // Shows the cards of `shown` (keys given to setKeys) in that order, in rows of `columns`.
    void show(const QList<Key>& shown, int columns) {
        m_rule = nullptr;
        place(shown, columns);
    }
    // The same in the columns that `rule` gives for `width`, and again at each fitWidth().
    void show(const QList<Key>& shown, ColumnRule rule, int width) {
        m_rule = rule;
        place(shown, rule(width));
    }
    // Lays the shown cards out again when the last show()'s rule gives other columns for `width`.
    void fitWidth(int width) {
        if (m_rule != nullptr) {
            place(m_shown, m_rule(width));
        }
    }

    CardType* card(const Key& key) const {
        const qsizetype index = m_keys.indexOf(key);
        return index >= 0 ? m_cards.at(index) : nullptr;
    }
    // The cards shown, in their order.
    QList<CardType*> shownCards() const {
        QList<CardType*> cards;
        for (const Key& key : m_shown) {
            cards.append(card(key));
        }
        return cards;
    }
    int columnCount() const { return m_columns; }

private:
    void place(const QList<Key>& shown, int columns) {
        if (m_columns == columns && shown == m_shown) {
            return;
        }
        m_shown = shown;
        m_columns = columns;
        const QList<CardType*> placed = shownCards();
        m_grid.arrange(QList<QWidget*>(m_cards.cbegin(), m_cards.cend()),
                       QList<QWidget*>(placed.cbegin(), placed.cend()), columns);
    }

    CardGrid m_grid;
    QList<Key> m_keys;
    QList<CardType*> m_cards;
    QList<Key> m_shown;
    int m_columns = 0;
    ColumnRule m_rule = nullptr;
};

}  // namespace kelvor
