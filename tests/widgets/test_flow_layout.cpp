/*
 * Checks how a flow layout wraps five equal items: first by the height it asks for at a given
 * width, then by where it puts the items, and last by whether a surrounding box layout grants that
 * height. Expected heights come from heightOfRows().
 */
#include "widgets/flow_layout.h"

#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

using kelvor::FlowLayout;

namespace {

constexpr int kItemWidth = 100;
constexpr int kItemHeight = 30;
constexpr int kSpacing = 8;

// A container holding five fixed 100 x 30 items, 8 apart.
QWidget* makeRow(QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* flow = new FlowLayout(row, kSpacing, kSpacing);
    for (int index = 0; index < 5; ++index) {
        auto* item = new QWidget(row);
        item->setFixedSize(kItemWidth, kItemHeight);
        item->setObjectName(QStringLiteral("item%1").arg(index));
        flow->addWidget(item);
    }
    return row;
}

// Spacing lies only between rows, so three rows take 3 * 30 + 2 * 8 = 106 pixels. There is no term
// for margins, so the sum matches only while the layout adds none.
int heightOfRows(int rows) {
    return rows * kItemHeight + (rows - 1) * kSpacing;
}

}  // namespace

class TestFlowLayout : public QObject {
    Q_OBJECT

private slots:
    void wrapsWhenNarrow_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("rows");
        QTest::newRow("all on one row") << 5 * kItemWidth + 4 * kSpacing << 1;
        // Five items and four gaps need 5 * 100 + 4 * 8 = 532 pixels; at 531 the fifth item has to
        // move down.
        QTest::newRow("one pixel short") << 5 * kItemWidth + 4 * kSpacing - 1 << 2;
        QTest::newRow("two per row") << 2 * kItemWidth + kSpacing << 3;
        QTest::newRow("one per row") << kItemWidth << 5;
        // A row takes one item even when that item does not fit, so the count stays at five.
        QTest::newRow("narrower than an item") << 40 << 5;
    }

    void wrapsWhenNarrow() {
        QFETCH(int, width);
        QFETCH(int, rows);
        QWidget owner;
        QWidget* row = makeRow(&owner);
        QCOMPARE(row->layout()->heightForWidth(width), heightOfRows(rows));
    }

    void placesWrappedItemsOnTheNextRow() {
        QWidget owner;
        QWidget* row = makeRow(&owner);
        row->setGeometry(0, 0, 2 * kItemWidth + kSpacing, heightOfRows(3));
        // The owner is never shown, so the layout is run by hand instead of waiting for events.
        row->layout()->activate();
        QCOMPARE(row->findChild<QWidget*>(QStringLiteral("item1"))->pos(), QPoint(kItemWidth + kSpacing, 0));
        // At 208 pixels two items fit in a row, so item2 starts the second row at y = 38 and item4
        // the third at y = 76.
        QCOMPARE(row->findChild<QWidget*>(QStringLiteral("item2"))->pos(), QPoint(0, kItemHeight + kSpacing));
        QCOMPARE(row->findChild<QWidget*>(QStringLiteral("item4"))->pos(),
                 QPoint(0, 2 * (kItemHeight + kSpacing)));
    }

    void aParentLayoutGivesTheExtraRows() {
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        QWidget* row = makeRow(&window);
        column->addWidget(row);
        // The stretch takes up what is left of the 400 pixels, so the row is not given more than
        // the 106 it asks for.
        column->addStretch();
        window.resize(2 * kItemWidth + kSpacing, 400);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_COMPARE(row->height(), heightOfRows(3));
    }
};

QTEST_MAIN(TestFlowLayout)
#include "test_flow_layout.moc"
