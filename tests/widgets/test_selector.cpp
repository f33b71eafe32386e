/*
 * Places a selector on a tall page in a small scroll area, turns the wheel over it and checks
 * which of the two reacts. The same steps run with the focus on the selector and on a neighbouring
 * line edit.
 */
#include "support/wheel.h"
#include "widgets/page_scroll.h"
#include "widgets/selector.h"

#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using kelvor::Selector;

class TestSelector : public QObject {
    Q_OBJECT

private slots:
    // A wheel turned over a selector scrolls the page it sits on and picks nothing, whether the
    // selector has the focus or not; the keys still pick while it has.
    void wheelScrollsThePageAndPicksNothing_data() {
        QTest::addColumn<bool>("focused");
        QTest::newRow("not focused") << false;
        QTest::newRow("focused") << true;
    }

    void wheelScrollsThePageAndPicksNothing() {
        QFETCH(bool, focused);
        QScrollArea window;
        window.resize(300, 200);
        auto* page = new QWidget;
        auto* column = new QVBoxLayout(page);
        auto* field = new QLineEdit;
        column->addWidget(field);
        auto* selector = new Selector;
        // A combo box that was empty makes its first item current, so the index starts at 0.
        selector->addItems({QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third")});
        column->addWidget(selector);
        // Makes the page much taller than the 200 pixel window, so there is room to scroll.
        column->addSpacing(1000);
        kelvor::setScrolledPage(&window, page);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // A widget has focus only in the active window, and activation may arrive late, hence the
        // retrying check below.
        window.activateWindow();
        (focused ? static_cast<QWidget*>(selector) : field)->setFocus();
        QTRY_COMPARE(selector->hasFocus(), focused);
        // `activated` reports picks by the user, not index changes made in code.
        QSignalSpy picked(selector, &QComboBox::activated);

        kelvor::test::turnWheelOver(selector);
        QCOMPARE(selector->currentIndex(), 0);
        QCOMPARE(picked.count(), 0);
        QVERIFY(window.verticalScrollBar()->value() > 0);
        QCOMPARE(selector->hasFocus(), focused);

        if (focused) {
            QTest::keyClick(selector, Qt::Key_Down);
            QCOMPARE(selector->currentIndex(), 1);
            QCOMPARE(picked.count(), 1);
        }
    }
};

QTEST_MAIN(TestSelector)
#include "test_selector.moc"
