#include "widgets/split_row.h"

#include <QTest>
#include <QVBoxLayout>

using kelvor::SplitRow;

namespace {

// A part that asks for its size and can grow.
class Block : public QWidget {
public:
    explicit Block(QSize size) : m_size(size) { setMinimumSize(size); }
    QSize sizeHint() const override { return m_size; }

private:
    QSize m_size;
};

}  // namespace

Q_DECLARE_METATYPE(SplitRow::Shares)

class TestSplitRow : public QObject {
    Q_OBJECT

private slots:
    // Side by side from the width that holds both parts, the trailing part below one pixel
    // narrower; back beside when the width returns. The row never holds its parent wider than
    // the parts one above the other.
    void splitsWhereThePartsNoLongerFit_data() {
        QTest::addColumn<SplitRow::Shares>("shares");
        QTest::addColumn<int>("widthSideBySide");
        // A leading part of 200 and a trailing one of 120, 16 apart.
        QTest::newRow("trailing at its size") << SplitRow::Shares::TrailingAtItsSize << 336;
        QTest::newRow("trailing after the leading part") << SplitRow::Shares::TrailingAfterLeading << 336;
        QTest::newRow("equal shares") << SplitRow::Shares::Equal << 416;
    }

    void splitsWhereThePartsNoLongerFit() {
        QFETCH(SplitRow::Shares, shares);
        QFETCH(int, widthSideBySide);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* leading = new Block(QSize(200, 30));
        auto* trailing = new Block(QSize(120, 20));
        auto* row = new SplitRow(leading, trailing, shares);
        row->setSpacing(16, 10);
        layout->addWidget(row);
        layout->addStretch(1);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(row->minimumSizeHint().width(), 200);

        for (const int width : {800, widthSideBySide, widthSideBySide - 1, 250, widthSideBySide}) {
            window.resize(width, 200);
            QTRY_COMPARE(row->width(), width);
            const bool beside = width >= widthSideBySide;
            QCOMPARE(row->isSideBySide(), beside);
            // Where the trailing part goes; the layout settles on a later pass of the event loop.
            const auto placed = [&] {
                const QRect first = leading->geometry();
                const QRect second = trailing->geometry();
                if (!beside) {
                    return second.top() == first.bottom() + 1 + 10 && second.left() == 0;
                }
                const bool level = second.center().y() == first.center().y();
                switch (shares) {
                    case SplitRow::Shares::TrailingAtItsSize:
                        return level && second.right() == width - 1 && second.width() == 120;
                    case SplitRow::Shares::TrailingAfterLeading:
                        return level && first.width() == 200 && second.left() == first.right() + 1 + 16;
                    case SplitRow::Shares::Equal:
                        return level && qAbs(first.width() - second.width()) <= 1 &&
                               second.right() == width - 1;
                }
                return false;
            };
            QTRY_VERIFY2(placed(), qPrintable(QStringLiteral("width %1").arg(width)));
        }
    }

    // A line of texts may ask to stay whole: the trailing part goes down before the texts shrink.
    void leadingWholeSplitsAtItsNaturalWidth() {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* leading = new Block(QSize(300, 30));
        leading->setMinimumSize(100, 30);
        auto* row = new SplitRow(leading, new Block(QSize(120, 20)));
        row->setSpacing(16, 10);
        layout->addWidget(row);
        window.resize(400, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(row->isSideBySide());
        row->setLeadingWhole(true);
        QVERIFY(!row->isSideBySide());
        window.resize(436, 100);
        QTRY_VERIFY(row->isSideBySide());
    }
};

QTEST_MAIN(TestSplitRow)
#include "test_split_row.moc"
