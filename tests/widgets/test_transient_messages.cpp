/*
 * Raises short messages over a window and checks their order, timing, placement and accessibility.
 * Each test, and each row of a table, gets a fresh window and queue from init, and cleanup deletes
 * them. A raised message is either shown at once, queued behind the current one, or dropped as a
 * repeat. It leaves when its time runs out or through dismissCurrent, and the next in the queue
 * follows.
 */
#include "theme/animation.h"
#include "widgets/transient_messages.h"

#include <QAccessible>
#include <QSignalSpy>
#include <QTest>

using kelvor::TransientMessage;
using kelvor::TransientMessages;

namespace {

// Builds a message from the fields the tests vary; the defaults give a full-width bar with the
// default duration.
TransientMessage message(const QString& text, int durationMs = TransientMessage::kDefaultDurationMs,
                         bool floating = false) {
    TransientMessage result;
    result.text = text;
    result.durationMs = durationMs;
    result.floating = floating;
    return result;
}

}  // namespace

class TestTransientMessages : public QObject {
    Q_OBJECT

private slots:
    // With animations off, visibility and geometry can be checked straight after a call.
    void initTestCase() { kelvor::Animation::setDurationFactor(0); }

    void init() {
        m_window = new QWidget;
        m_window->resize(800, 600);
        m_messages = new TransientMessages(m_window);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
    }

    // The window deletes its child widgets, m_messages among them. Both pointers dangle until the
    // next init assigns them again.
    void cleanup() { delete m_window; }

    void showsOneAtATimeInTheOrderRaised() {
        QSignalSpy shown(m_messages, &TransientMessages::messageShown);
        m_messages->showMessage(message(QStringLiteral("first"), 60));
        m_messages->showMessage(message(QStringLiteral("second"), 60));
        m_messages->showMessage(message(QStringLiteral("third"), 60));
        QCOMPARE(m_messages->currentText(), QStringLiteral("first"));
        // The first message is already up and does not count as queued.
        QCOMPARE(m_messages->queuedCount(), 2);
        QVERIFY(m_messages->isVisible());

        QTRY_COMPARE(shown.count(), 3);
        QCOMPARE(shown.at(1).at(0).toString(), QStringLiteral("second"));
        QCOMPARE(shown.at(2).at(0).toString(), QStringLiteral("third"));
        // The third signal comes when the last message appears, so its own 60 ms still have to
        // pass before the queue is idle.
        QTRY_VERIFY(!m_messages->current().has_value());
        QVERIFY(!m_messages->isVisible());
    }

    // Quick repeated actions leave no backlog: a text shown or waiting is not queued again, and
    // only the newest three wait behind the one shown.
    void boundsWhatWaits_data() {
        QTest::addColumn<QStringList>("raised");
        QTest::addColumn<QStringList>("shownInTurn");
        QTest::newRow("three wait") << QStringList{"a", "b", "c", "d"} << QStringList{"a", "b", "c", "d"};
        // While "a" is shown, "b", "c" and "d" fill the three waiting places. Raising "e" pushes
        // out "b", the oldest waiting, and never the one on screen.
        QTest::newRow("a fourth: the oldest waiting gives way")
            << QStringList{"a", "b", "c", "d", "e"} << QStringList{"a", "c", "d", "e"};
        QTest::newRow("thirty of one text") << QStringList(30, QStringLiteral("a")) << QStringList{"a"};
        QTest::newRow("repeats of waiting texts keep their places")
            << QStringList{"a", "b", "c", "b", "a", "c"} << QStringList{"a", "b", "c"};
        // Raising "e" has already pushed out "b", so the last "b" is no repeat of a waiting text.
        // It joins the end and pushes out "c", leaving "d", "e", "b" behind "a".
        QTest::newRow("a text shown before comes again")
            << QStringList{"a", "b", "c", "d", "e", "b"} << QStringList{"a", "d", "e", "b"};
    }

    void boundsWhatWaits() {
        QFETCH(QStringList, raised);
        QFETCH(QStringList, shownInTurn);
        QCOMPARE(TransientMessages::kMaxWaiting, 3);
        for (const QString& text : raised) {
            m_messages->showMessage(message(text));
        }
        QVERIFY(m_messages->queuedCount() <= TransientMessages::kMaxWaiting);
        QStringList shown;
        // Each dismissal brings up the next message before it returns, so the loop collects the
        // order without waiting. The default duration is long enough that none should expire
        // meanwhile.
        while (m_messages->current()) {
            shown << m_messages->currentText();
            m_messages->dismissCurrent();
        }
        QCOMPARE(shown, shownInTurn);
    }

    // Raised again while shown, a message stays its whole time from then on, and only once.
    void repeatingTheShownTextKeepsItUp() {
        QSignalSpy shown(m_messages, &TransientMessages::messageShown);
        m_messages->showMessage(message(QStringLiteral("copied"), 2000));
        QTest::qWait(1000);
        m_messages->showMessage(message(QStringLiteral("copied"), 2000));
        // Now 2300 ms have passed since the first raise but only 1300 since the second. The text
        // is still up only if the repeat restarted its 2000 ms.
        QTest::qWait(1300);
        QCOMPARE(m_messages->currentText(), QStringLiteral("copied"));
        QTRY_VERIFY_WITH_TIMEOUT(!m_messages->current().has_value(), 2000);
        // The repeat extends the message already shown and emits no second signal.
        QCOMPARE(shown.count(), 1);
    }

    void aMessageRaisedWhileIdleShowsAtOnce() {
        m_messages->showMessage(message(QStringLiteral("gone"), 30));
        QTRY_VERIFY(!m_messages->current().has_value());
        m_messages->showMessage(message(QStringLiteral("later")));
        QCOMPARE(m_messages->currentText(), QStringLiteral("later"));
        QCOMPARE(m_messages->queuedCount(), 0);
    }

    void staysForItsDuration_data() {
        QTest::addColumn<int>("requested");
        QTest::addColumn<int>("expected");
        QTest::newRow("default") << TransientMessage::kDefaultDurationMs << 4000;
        QTest::newRow("three seconds") << 3000 << 3000;
        QTest::newRow("two seconds") << 2000 << 2000;
        QTest::newRow("zero means default") << 0 << 4000;
    }

    void staysForItsDuration() {
        QFETCH(int, requested);
        QFETCH(int, expected);
        // A short message goes first so that the timed one has to wait in the queue, which checks
        // that its duration survives queuing.
        m_messages->showMessage(message(QStringLiteral("before"), 20));
        m_messages->showMessage(message(QStringLiteral("timed"), requested));
        // The first one's short time has to run out before the second's clock starts.
        QTRY_COMPARE(m_messages->currentText(), QStringLiteral("timed"));
        QCOMPARE(m_messages->currentDurationMs(), expected);
        // Waits well past the 20 ms of the first message, so a timer left at that duration would
        // show up here.
        QTest::qWait(100);
        QCOMPARE(m_messages->currentText(), QStringLiteral("timed"));
    }

    void placedAtTheBottom_data() {
        QTest::addColumn<bool>("floating");
        QTest::addColumn<int>("inset");
        QTest::newRow("full-width bar") << false << 0;
        QTest::newRow("floating") << true << TransientMessages::kFloatingInset;
    }

    void placedAtTheBottom() {
        QFETCH(bool, floating);
        QFETCH(int, inset);
        m_messages->showMessage(message(QStringLiteral("placed"), 4000, floating));
        // The second size checks that a message already up follows its window when that is
        // resized.
        for (const QSize size : {QSize(800, 600), QSize(500, 400)}) {
            m_window->resize(size);
            QTRY_COMPARE(m_window->size(), size);
            const QRect geometry = m_messages->geometry();
            QCOMPARE(geometry.left(), inset);
            // QRect's right and bottom are the last pixel inside, hence the 1 taken off. In an 800
            // by 600 window with no inset they are 799 and 599.
            QCOMPARE(geometry.right(), size.width() - 1 - inset);
            QCOMPARE(geometry.bottom(), size.height() - 1 - inset);
            QVERIFY(geometry.height() > 0 && geometry.height() < size.height() / 2);
        }
    }

    void staysAboveWidgetsAddedLater() {
        // A sibling created later is stacked on top and here covers the whole window, so the
        // message has to raise itself when shown.
        auto* late = new QWidget(m_window);
        late->setGeometry(m_window->rect());
        late->show();
        m_messages->showMessage(message(QStringLiteral("on top")));
        const QPoint inside = m_messages->geometry().center();
        QWidget* hit = m_window->childAt(inside);
        // childAt returns the deepest child at the point, which may be a widget inside the
        // message.
        QVERIFY(hit == m_messages || m_messages->isAncestorOf(hit));
    }

    void longTextWrapsInsteadOfBeingCut() {
        m_window->resize(300, 400);
        QTRY_COMPARE(m_window->width(), 300);
        const QString text =
            QStringLiteral("Signaling server updated to 192.168.100.200:8080 (Reconnecting...)");
        m_messages->showMessage(message(text));
        const int oneLine = m_messages->fontMetrics().height();
        // The text cannot fit on one line in 300 pixels, so the height has to grow with the
        // wrapped lines.
        QVERIFY(m_messages->height() > 2 * oneLine);
    }

    void readByScreenReadersAsAnAlert() {
        m_messages->showMessage(message(QStringLiteral("Kelvor Desk ID copied!")));
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(m_messages);
        QVERIFY(accessible);
        QCOMPARE(accessible->role(), QAccessible::AlertMessage);
        QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Kelvor Desk ID copied!"));
        m_messages->showMessage(message(QStringLiteral("next")));
        m_messages->dismissCurrent();
        // The interface obtained for the first message is used again: its name has to follow the
        // text now shown, not the one it was queried with.
        QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("next"));
    }

    void foundFromAnyWidgetBelowTheHost() {
        auto* section = new QWidget(m_window);
        auto* field = new QWidget(section);
        // The lookup climbs through the parents, so a grandchild of the window finds the queue
        // made in init.
        QCOMPARE(TransientMessages::forWidget(field), m_messages);

        // A widget shown on its own gets a queue on its window, once.
        QWidget lone;
        auto* inner = new QWidget(&lone);
        TransientMessages* installed = TransientMessages::forWidget(inner);
        QVERIFY(installed != nullptr && installed != m_messages);
        QCOMPARE(installed->parentWidget(), &lone);
        // A second lookup has to find the queue installed by the first; otherwise one window could
        // show two messages over each other.
        QCOMPARE(TransientMessages::forWidget(&lone), installed);
    }

private:
    QWidget* m_window = nullptr;
    TransientMessages* m_messages = nullptr;
};

QTEST_MAIN(TestTransientMessages)
#include "test_transient_messages.moc"
