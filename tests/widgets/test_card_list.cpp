#include "widgets/card_list.h"

#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QTest>

using kelvor::CardList;

namespace {

// A list of plain 100 x 40 cards named after their keys, in a 400 wide area; `made` counts the
// cards made and `refreshed` lists what the last refresh passed.
struct Fixture {
    Fixture() {
        area->resize(400, 600);
        window.show();
    }

    void setKeys(const QStringList& keys) {
        refreshed.clear();
        cards.setKeys(
            keys,
            [this, &keys](qsizetype index) {
                ++made;
                auto* card = new QWidget;
                card->setObjectName(keys.at(index));
                card->setFixedHeight(40);
                card->setMinimumWidth(100);
                return card;
            },
            [this, &keys](QWidget* card, qsizetype index) {
                refreshed << card->objectName() + QLatin1Char('=') + keys.at(index);
            });
    }
    QWidget* card(const QString& key) const { return area->findChild<QWidget*>(key); }
    // Where the shown cards sit, "key@row,column", in their order.
    QStringList places() const {
        QStringList found;
        const auto* grid = static_cast<QGridLayout*>(area->layout());
        for (QWidget* shown : cards.shownCards()) {
            int row = 0;
            int column = 0;
            int rowSpan = 0;
            int columnSpan = 0;
            grid->getItemPosition(grid->indexOf(shown), &row, &column, &rowSpan, &columnSpan);
            found << QStringLiteral("%1@%2,%3").arg(shown->objectName()).arg(row).arg(column);
        }
        return found;
    }
    bool emptyTextShown() const { return area->findChild<QLabel*>(QStringLiteral("noneText"))->isVisible(); }

    QWidget window;
    QWidget* area = new QWidget(&window);
    CardList<QString, QWidget> cards{area,
                                     {.spacing = 10,
                                      .emptyText = QStringLiteral("Nothing here."),
                                      .emptyObjectName = QStringLiteral("noneText"),
                                      .emptyPadding = 20}};
    int made = 0;
    QStringList refreshed;
};

}  // namespace

class TestCardList : public QObject {
    Q_OBJECT

private slots:
    // A card lives as long as its key: kept (and refreshed) across changes, made once, and taken
    // out of the area as soon as its key goes.
    void cardsFollowTheKeys() {
        Fixture list;
        list.setKeys({"a", "b", "c"});
        QCOMPARE(list.made, 3);
        QPointer<QWidget> a = list.card(QStringLiteral("a"));
        QPointer<QWidget> b = list.card(QStringLiteral("b"));
        QVERIFY(a && !a->isVisible());

        list.setKeys({"c", "d", "a"});
        QCOMPARE(list.made, 4);
        QCOMPARE(list.card(QStringLiteral("a")), a.data());
        QCOMPARE(list.refreshed, (QStringList{"c=c", "d=d", "a=a"}));
        QVERIFY(b && b->parent() == nullptr);
        QTRY_VERIFY(b.isNull());
        QCOMPARE(list.cards.card(QStringLiteral("b")), nullptr);
    }

    // The shown cards fill rows left to right in the order given; a short last row is completed
    // so every column keeps its width; the empty text stands alone when nothing is shown.
    void showLaysOutRowsAndTheEmptyText() {
        Fixture list;
        list.setKeys({"a", "b", "c", "d"});
        list.cards.show({"d", "b", "a"}, 2);
        QCOMPARE(list.places(), (QStringList{"d@0,0", "b@0,1", "a@1,0"}));
        QVERIFY(!list.card(QStringLiteral("c"))->isVisible());
        QVERIFY(!list.emptyTextShown());
        QCoreApplication::processEvents();
        QCOMPARE(list.card(QStringLiteral("a"))->width(), list.card(QStringLiteral("b"))->width());
        QCOMPARE(list.card(QStringLiteral("b"))->x() - list.card(QStringLiteral("d"))->geometry().right() - 1,
                 10);

        QLayout* grid = list.area->layout();
        list.cards.show({"d", "b", "a"}, 2);
        QCOMPARE(list.area->layout(), grid);
        // Columns that follow the width: one below 300, else three.
        const auto columnsFor = [](int width) {
            return width < 300 ? 1 : 3;
        };
        list.cards.show({"d", "b", "a"}, columnsFor, 200);
        QCOMPARE(list.places(), (QStringList{"d@0,0", "b@1,0", "a@2,0"}));
        list.cards.fitWidth(300);
        QCOMPARE(list.cards.columnCount(), 3);
        QCOMPARE(list.places(), (QStringList{"d@0,0", "b@0,1", "a@0,2"}));
        list.cards.show({"d", "b", "a"}, 2);
        list.cards.fitWidth(200);
        QCOMPARE(list.cards.columnCount(), 2);

        list.cards.show({}, 1);
        QVERIFY(list.emptyTextShown());
        QVERIFY(!list.card(QStringLiteral("a"))->isVisible());
        QCoreApplication::processEvents();
        const auto* text = list.area->findChild<QLabel*>(QStringLiteral("noneText"));
        QCOMPARE(text->text(), QStringLiteral("Nothing here."));
        QCOMPARE(text->y(), 20);
    }
};

QTEST_MAIN(TestCardList)
#include "test_card_list.moc"
