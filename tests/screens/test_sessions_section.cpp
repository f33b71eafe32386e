/*
 * Drives the sessions screen by mouse clicks and checks what a user would then see: tab counts,
 * cards, recording rows, queued messages and the remote session dialog. A fresh Screen per test
 * hosts one section, and lookups go by object name, so those names are part of what is tested.
 * Clicks change the section's state, and the effects are read from its widgets, from state() and
 * from the message queue or the dialog of the host. The expected counts and texts come from the
 * sessions and recordings the section starts with, two and three of them.
 */
#include "screens/remote_session_dialog.h"
#include "screens/sections/sessions/sessions_section.h"
#include "section_host.h"
#include "support/named_widgets.h"
#include "support/shown_text.h"
#include "theme/animation.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QTest>

using kelvor::SessionsSection;
using kelvor::test::shownText;

namespace {

// Puts the section under test into the host from SectionHost, which also supplies the signaling,
// messages, modals and dialog() that the tests read. Build a new one per test, since disconnecting
// a card or switching the tab changes the section for whatever runs after it.
struct Screen : kelvor::test::SectionHost {
    Screen() {
        section = new SessionsSection(signaling, &host);
        // On failure QVERIFY records the error and returns, which here leaves only the
        // constructor, not the test function that is building the Screen.
        QVERIFY(show(section));
    }

    // Gives null for a name that is not in the tree, which tests use to tell a deleted card from a
    // hidden one.
    QWidget* find(const QString& name) const { return host.findChild<QWidget*>(name); }
    // Looks up the parent first because cards and rows repeat the same child names: both session
    // cards have a disconnectButton. A missing parent gives null rather than a button from another
    // card.
    QAbstractButton* button(const QString& parent, const QString& name) const {
        QWidget* owner = find(parent);
        return owner ? owner->findChild<QAbstractButton*>(name) : nullptr;
    }
    QAbstractButton* tab(const QString& name) const {
        return kelvor::test::findNamed<QAbstractButton>(host, name);
    }
    // False both for a widget that does not exist and for one that is hidden, itself or through a
    // hidden ancestor. A negated check therefore passes whether the section removes a widget or
    // merely hides it.
    bool isShown(const QString& name) const {
        QWidget* widget = find(name);
        return widget != nullptr && widget->isVisible();
    }

    SessionsSection* section = nullptr;
};

}  // namespace

class TestSessionsSection : public QObject {
    Q_OBJECT

private slots:
    // Set once before the tests run, so that checks made directly after a click do not have to
    // wait for an animation.
    void initTestCase() { kelvor::Animation::setDurationFactor(0); }

    // Disconnect takes the card away, says so and recounts the first sub-tab, down to the empty text.
    void disconnectEndsTheCardsOneByOne() {
        // The starting state is checked in full first; without it, the later Active (1) and Active
        // (0) would not show that a click lowered the count by one.
        Screen screen;
        QCOMPARE(screen.tab(QStringLiteral("activeTab"))->text(), QStringLiteral("Active (2)"));
        QCOMPARE(screen.tab(QStringLiteral("historyTab"))->text(),
                 QStringLiteral("History & Recordings (3)"));
        QVERIFY(screen.tab(QStringLiteral("activeTab"))->isChecked());
        QVERIFY(!screen.tab(QStringLiteral("historyTab"))->isChecked());
        QWidget* first = screen.find(QStringLiteral("sessionCard_sess_991"));
        QVERIFY(first != nullptr && first->isVisible());
        QCOMPARE(shownText(first, QStringLiteral("sessionTarget")), QStringLiteral("Office-PC (Windows 11)"));
        QCOMPARE(shownText(first, QStringLiteral("sessionLatency")), QStringLiteral("12ms"));
        QCOMPARE(shownText(first, QStringLiteral("sessionDetails")),
                 QStringLiteral("Remote Desktop (WebRTC H.265) \u2022 Duration: 42m 15s \u2022 AES-256-GCM"));
        QVERIFY(screen.isShown(QStringLiteral("sessionCard_sess_992")));
        QVERIFY(!screen.isShown(QStringLiteral("noSessionsText")));
        QVERIFY(!screen.isShown(QStringLiteral("recordings")));

        QTest::mouseClick(
            screen.button(QStringLiteral("sessionCard_sess_992"), QStringLiteral("disconnectButton")),
            Qt::LeftButton);
        // Checked without waiting: the card must be out of sight as soon as the click returns,
        // even if the widget itself is deleted later.
        QVERIFY(!screen.isShown(QStringLiteral("sessionCard_sess_992")));
        QVERIFY(screen.isShown(QStringLiteral("sessionCard_sess_991")));
        QCOMPARE(screen.messages->currentText(),
                 QStringLiteral("Disconnected session with Ubuntu-Server (Ubuntu 22.04)"));
        QCOMPARE(screen.tab(QStringLiteral("activeTab"))->text(), QStringLiteral("Active (1)"));

        QTest::mouseClick(
            screen.button(QStringLiteral("sessionCard_sess_991"), QStringLiteral("disconnectButton")),
            Qt::LeftButton);
        // This time the widget itself must be gone, not just hidden. Deletion may have to wait for
        // the event loop, so the check is retried instead of made once.
        QTRY_VERIFY(screen.find(QStringLiteral("sessionCard_sess_991")) == nullptr);
        QCOMPARE(screen.tab(QStringLiteral("activeTab"))->text(), QStringLiteral("Active (0)"));
        QVERIFY(screen.isShown(QStringLiteral("noSessionsText")));
        QCOMPARE(shownText(&screen.host, QStringLiteral("noSessionsText")),
                 QStringLiteral("No active remote sessions currently."));
        // Ending sessions adds nothing to the history, so its count stays at three.
        QCOMPARE(screen.tab(QStringLiteral("historyTab"))->text(),
                 QStringLiteral("History & Recordings (3)"));
        // One message at a time: the second waits behind the first.
        QCOMPARE(screen.messages->queuedCount(), 1);
        QVERIFY(screen.dialog() == nullptr);
    }

    void switchToWindowOpensARemoteDesktopCall_data() {
        QTest::addColumn<QString>("card");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("ip");
        // The cells are plain literals; QTest turns them into QString because the columns were
        // declared with that type.
        QTest::newRow("Office-PC") << "sessionCard_sess_991"
                                   << "Office-PC (Windows 11)"
                                   << "192.168.1.10";
        // Runs through the same checks as the first row, so this session too is expected to open
        // with the protocol Remote Desktop.
        QTest::newRow("the SSH tunnel") << "sessionCard_sess_992"
                                        << "Ubuntu-Server (Ubuntu 22.04)"
                                        << "10.0.0.15";
    }

    void switchToWindowOpensARemoteDesktopCall() {
        QFETCH(QString, card);
        Screen screen;
        QTest::mouseClick(screen.button(card, QStringLiteral("switchToWindowButton")), Qt::LeftButton);
        QTRY_VERIFY(screen.dialog() != nullptr);
        // A reference into the dialog's own state, valid only while the dialog is alive.
        const kelvor::RemoteSessionInputs& inputs = screen.dialog()->state().inputs();
        // QTEST compares with the cell of the current row in the named column, which is why only
        // the card is fetched above.
        QTEST(inputs.target, "target");
        QTEST(inputs.ip, "ip");
        QCOMPARE(inputs.protocol, QStringLiteral("Remote Desktop"));
        QVERIFY(kelvor::test::isOutgoingCall(inputs));
        // A running call must not be closed by dismissing the modal.
        QVERIFY(!screen.modals->isDismissible(screen.dialog()));
        // The screen itself is untouched.
        QCOMPARE(screen.section->state().activeSessions.size(), 2);
        QCOMPARE(screen.messages->currentText(), QString());
    }

    // History shows the rows; Play and Export only say so, each for the default four seconds.
    void recordingsPlayAndExport() {
        // Runs in real time for over four seconds, because the display time of a message is itself
        // under test.
        Screen screen;
        QTest::mouseClick(screen.tab(QStringLiteral("historyTab")), Qt::LeftButton);
        QCOMPARE(screen.section->state().selectedTab, 1);
        QVERIFY(screen.tab(QStringLiteral("historyTab"))->isChecked());
        QVERIFY(!screen.tab(QStringLiteral("activeTab"))->isChecked());
        QVERIFY(screen.isShown(QStringLiteral("recordings")));
        QVERIFY(!screen.isShown(QStringLiteral("activeSessions")));
        QWidget* first = screen.find(QStringLiteral("recordingRow0"));
        QCOMPARE(shownText(first, QStringLiteral("recordingTitle")),
                 QStringLiteral("Office MacBook Remote Desktop Session #1042"));
        QCOMPARE(
            shownText(first, QStringLiteral("recordingDetails")),
            QStringLiteral(
                "Office MacBook (macOS Sonoma) \u2022 14m 20s \u2022 42.8 MB \u2022 Yesterday, 4:15 PM"));
        QCOMPARE(screen.button(QStringLiteral("recordingRow0"), QStringLiteral("playButton"))->toolTip(),
                 QStringLiteral("Play Recording"));
        QCOMPARE(screen.button(QStringLiteral("recordingRow0"), QStringLiteral("exportButton"))->toolTip(),
                 QStringLiteral("Export Video"));

        // Started before the click, so the measured time can never come out shorter than the time
        // the first message was up.
        QElapsedTimer shown;
        shown.start();
        QTest::mouseClick(screen.button(QStringLiteral("recordingRow0"), QStringLiteral("exportButton")),
                          Qt::LeftButton);
        QCOMPARE(screen.messages->currentText(),
                 QStringLiteral("Exporting Office MacBook Remote Desktop Session #1042 to MP4..."));
        QCOMPARE(screen.messages->currentDurationMs(), 4000);
        // Clicked while the export message is still showing, so the play message has to queue. Row
        // 2 is used so that the two texts name different recordings.
        QTest::mouseClick(screen.button(QStringLiteral("recordingRow2"), QStringLiteral("playButton")),
                          Qt::LeftButton);
        // Stops 300 ms short of the 4000 ms duration: the first message must still be there, not
        // replaced early by the queued one.
        QTest::qWait(3700);
        QCOMPARE(screen.messages->currentText(),
                 QStringLiteral("Exporting Office MacBook Remote Desktop Session #1042 to MP4..."));
        // Together with the wait above, this allows the change up to about 5200 ms after the
        // click, which leaves slack for a slow machine.
        QTRY_COMPARE_WITH_TIMEOUT(screen.messages->currentText(),
                                  QStringLiteral("Playing Dev-PC Windows 10 Code Review #1035..."), 1500);
        // The lower bound: the second message may not appear before the first has had its full
        // four seconds.
        QVERIFY(shown.elapsed() >= 4000);

        // Back on the first sub-tab, both sessions are still there.
        QTest::mouseClick(screen.tab(QStringLiteral("activeTab")), Qt::LeftButton);
        QVERIFY(screen.isShown(QStringLiteral("sessionCard_sess_991")));
        QVERIFY(!screen.isShown(QStringLiteral("recordings")));
        QCOMPARE(screen.section->state().recordings.size(), 3);
    }
};

// Creates a QApplication, which the widgets need, and runs the private slots. The moc include
// after it is required because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestSessionsSection)
#include "test_sessions_section.moc"
