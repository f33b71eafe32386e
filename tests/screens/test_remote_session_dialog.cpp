/*
 * These tests drive a RemoteSessionDialog against a live signaling exchange between two desks, a
 * caller and a callee, or against a service that never connected. A test opens the dialog on a
 * window, causes call events through the two services, and reads the outcome from widgets found by
 * object name and from the dialog's state. Server answers arrive through the event loop, so their
 * effects are awaited with QTRY macros, while effects of a click are checked at once. The session
 * id ties the steps together: accept, reject and hangup all need the id that the incoming call
 * carries.
 */
#include "dialog_test_support.h"
#include "screens/remote_session_dialog.h"
#include "services/host_name.h"
#include "theme/animation.h"
#include "widgets/elided_label.h"
#include "widgets/modal_host.h"

#include <QPointer>

using kelvor::ModalHost;
using kelvor::RemoteSessionDialog;
using kelvor::RemoteSessionInputs;
using kelvor::SignalingService;
using kelvor::test::DeskPair;
using kelvor::test::isShown;
using kelvor::test::showAsMainWindow;
using kelvor::test::shownText;

namespace {

// As the Connect screen opens a call to the callee of a DeskPair.
RemoteSessionInputs callToCallee(const QString& address = QStringLiteral("222 222 222")) {
    // The address goes into both the name and the ip, blanks included, so "222 222 222" gives the
    // name "Desk 222 222 222". There is no session id yet: an outgoing call gets its id only after
    // it has been placed.
    return {.target = QStringLiteral("Desk ") + address,
            .ip = address,
            .protocol = QStringLiteral("Remote Desktop"),
            .sessionId = std::nullopt,
            .isHost = false,
            .isIncoming = false};
}

RemoteSessionInputs hostSide(const QString& sessionId) {
    // The host side starts with a session id, so a dialog opened with these inputs is live at
    // once. No accept is needed, and tests can check it without running the event loop.
    return {.target = QStringLiteral("Lab PC"),
            .ip = QStringLiteral("824631908"),
            .protocol = QStringLiteral("SSH Terminal"),
            .sessionId = sessionId,
            .isHost = true,
            .isIncoming = true};
}

// Both widgets are required. After a call error in a live session the clock stays visible while
// the title gives way to the error view, so the clock alone would prove too little.
bool isLive(const RemoteSessionDialog* dialog) {
    return isShown(dialog, QStringLiteral("liveTitle")) && isShown(dialog, QStringLiteral("sessionClock"));
}

// The button must exist under this name, because the result of the search is used directly. The
// click handlers run before this returns, so the caller can check their direct effects on the next
// line.
void click(const RemoteSessionDialog* dialog, const QString& buttonName) {
    dialog->findChild<QAbstractButton*>(buttonName)->click();
}

// Places a call from the caller to the callee and has the callee accept it; null when the
// dialog does not go live.
RemoteSessionDialog* liveCall(DeskPair& pair, kelvor::IncomingCall& call) {
    // The order matters: the call must be placed before the callee can receive it, and accepting
    // needs the session id from the received call. The out parameter is filled even when the
    // result is null.
    auto* dialog = RemoteSessionDialog::open(&pair.caller.window, callToCallee(), pair.caller.service);
    call = pair.incomingCall();
    pair.callee.service.acceptCall(call.sessionId());
    return QTest::qWaitFor([dialog] { return isLive(dialog); }) ? dialog : nullptr;
}

}  // namespace

// Qt Test runs each private slot as a test, apart from initTestCase and the slots ending in _data,
// which supply the rows for the test of the same name.
class TestRemoteSessionDialog : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the first test, so the zero factor holds for all of them and no check has
    // to wait for an animation.
    void initTestCase() { kelvor::Animation::setDurationFactor(0); }

    // Follows one call through its states: dialing, ringing, live, ended by the other side. The
    // button text goes with them, from "Cancel" to "End Session" and back to "Cancel".
    void outgoingCallFromDialingToRemoteHangup() {
        DeskPair pair;
        QVERIFY(pair.connect());
        auto* dialog = RemoteSessionDialog::open(&pair.caller.window, callToCallee(), pair.caller.service);

        // No event has been processed yet: the call is being placed.
        QCOMPARE(shownText(dialog, "progressText"),
                 QStringLiteral("Dialing Desk 222 222 222 (222 222 222)..."));
        QCOMPARE(shownText(dialog, "sessionTitle"), QStringLiteral("Desk 222 222 222"));
        QCOMPARE(shownText(dialog, "sessionSubtitle"), QStringLiteral("Remote Desktop · 222 222 222"));
        QCOMPARE(shownText(dialog, "endSessionButton"), QStringLiteral("Cancel"));
        // The badge must not exist at all when isHost is false. The latency pill is only required
        // to be hidden here, since it appears once the call is live.
        QVERIFY(dialog->findChild<QWidget*>("hostBadge") == nullptr);
        QVERIFY(!isShown(dialog, "latencyPill"));
        QVERIFY(isShown(dialog, "progressText"));

        // Ringing replaces both parts of the text. The name becomes the host name of this machine,
        // on which the callee runs too, and the address loses its blanks: "222 222 222" turns into
        // "222222222".
        QTRY_COMPARE(shownText(dialog, "progressText"),
                     QStringLiteral("Ringing ") + kelvor::hostName() +
                         " (222222222)...\nWaiting for remote user to accept.");
        const kelvor::IncomingCall call = pair.incomingCall();
        QCOMPARE(call.callerDeskId(), QStringLiteral("111111111"));
        // The dialog was opened without an id and has now taken over the one the callee received.
        // Later events can be matched to this call by it.
        QCOMPARE(dialog->state().sessionId(), std::optional(call.sessionId()));

        pair.callee.service.acceptCall(call.sessionId());
        QTRY_VERIFY(isLive(dialog));
        QCOMPARE(shownText(dialog, "liveTitle"), QStringLiteral("Live Session with Desk 222 222 222"));
        QCOMPARE(shownText(dialog, "liveSubtitle"),
                 QStringLiteral("P2P WebRTC Data & Signaling Stream Active"));
        QCOMPARE(shownText(dialog, "latencyPill"), QStringLiteral("12 ms · 60 FPS"));
        QVERIFY(isShown(dialog, "latencyPill"));
        // This must be read right after going live, before the first second has passed. The wait
        // for "00:01" below then shows that the clock really runs.
        QCOMPARE(shownText(dialog, "sessionClock"), QStringLiteral("00:00"));
        QCOMPARE(shownText(dialog, "endSessionButton"), QStringLiteral("End Session"));
        QTRY_COMPARE(shownText(dialog, "sessionClock"), QStringLiteral("00:01"));

        pair.callee.service.hangup(call.sessionId());
        QTRY_COMPARE(shownText(dialog, "errorText"), QStringLiteral("Session ended by remote device."));
        QVERIFY(isShown(dialog, "errorText"));
        QVERIFY(!isShown(dialog, "liveTitle"));
        QVERIFY(!isShown(dialog, "sessionClock"));
        // A hangup by the other side ends the connected state, so the clock goes and the button
        // falls back to "Cancel". A mere call error during a live session leaves both as they
        // were.
        QCOMPARE(shownText(dialog, "endSessionButton"), QStringLiteral("Cancel"));

        // The callee's hangup ended the session on the server, which therefore counts the
        // caller's own "hangup" for it as dropped: the one trace that it was sent.
        const auto dropped = pair.server.statistics().droppedMessages;
        // The count of dropped messages was read before this click, so a rise by one belongs to
        // it. The dialog leaves the modal host at once, but the message still has to travel to the
        // server, hence the wait.
        click(dialog, "endSessionButton");
        QCOMPARE(ModalHost::forWidget(&pair.caller.window)->count(), 0);
        QTRY_COMPARE(pair.server.statistics().droppedMessages, dropped + 1);
    }

    // What the other desk supplied is shown cleaned, and cut to the header however long.
    void callerTextsAreCleanedAndCut() {
        // A service without a connection is enough here, because the host side is live from the
        // start and nothing has to be sent.
        QWidget window;
        QVERIFY(showAsMainWindow(window));
        SignalingService offline;
        RemoteSessionInputs inputs = hostSide(QStringLiteral("s-1"));
        // U+202E reverses the reading direction, which could disguise a name, and U+200B has no
        // width. Both must vanish, leaving "Bobtxt.exe" in the title, the accessible name and the
        // live texts alike.
        inputs.target = QStringLiteral("Bob\u202Etxt.exe\u200B");
        inputs.ip = QString(300, QLatin1Char('9'));
        inputs.protocol = QStringLiteral("SSH\u2069 Terminal");
        auto* dialog = RemoteSessionDialog::open(&window, inputs, offline);

        QCOMPARE(dialog->accessibleName(), QStringLiteral("Bobtxt.exe"));
        QCOMPARE(shownText(dialog, "sessionTitle"), QStringLiteral("Bobtxt.exe"));
        QCOMPARE(shownText(dialog, "sessionSubtitle"), QStringLiteral("SSH Terminal \u00B7 ") + inputs.ip);
        // The label keeps the full text of 300 digits, as the line above shows, and shortens only
        // what it paints. The frame size checked at the end must not grow with it.
        QVERIFY(dialog->findChild<kelvor::ElidedLabel*>("sessionSubtitle")->isElided());
        QCOMPARE(shownText(dialog, "liveTitle"), QStringLiteral("Live Session with Bobtxt.exe"));
        QCOMPARE(shownText(dialog, "liveSubtitle"),
                 QStringLiteral("Your desktop is being shared with Bobtxt.exe"));
        QCOMPARE(dialog->size(), RemoteSessionDialog::kFrameSize);
    }

    void failuresShowTheErrorView_data() {
        QTest::addColumn<bool>("offline");
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("calleeDeclines");
        QTest::addColumn<QString>("expected");

        QTest::newRow("not connected")
            << true << "222 222 222" << false
            << "Cannot connect: Desktop is offline or disconnected from signaling server.";
        // The desk number is sent to a connected server that has no such desk, and the error names
        // it without blanks.
        QTest::newRow("desk not online")
            << false << "999 999 999" << false << "Desk 999999999 is not online.";
        QTest::newRow("declined") << false << "222 222 222" << true
                                  << "Call was declined by remote device: Declined by remote user";
    }

    void failuresShowTheErrorView() {
        QFETCH(bool, offline);
        QFETCH(QString, address);
        QFETCH(bool, calleeDeclines);
        QFETCH(QString, expected);

        DeskPair pair;
        QVERIFY(pair.connect());
        SignalingService neverConnected;
        neverConnected.setLogSink([](const QString&) {});
        // The pair is connected even for the offline row. That makes the later checks for zero
        // incoming calls and zero sessions meaningful, since a request could have got through.
        SignalingService& service = offline ? neverConnected : pair.caller.service;
        auto* dialog = RemoteSessionDialog::open(&pair.caller.window, callToCallee(address), service);
        if (calleeDeclines) {
            pair.callee.service.rejectCall(pair.incomingCall().sessionId());
        }

        QTRY_COMPARE(shownText(dialog, "errorText"), expected);
        QVERIFY(isShown(dialog, "closeButton"));
        QVERIFY(!isShown(dialog, "progressText"));
        QVERIFY(!isShown(dialog, "latencyPill"));
        QCOMPARE(shownText(dialog, "endSessionButton"), QStringLiteral("Cancel"));
        if (offline) {
            QCOMPARE(pair.callee.incoming.size(), 0);
            QCOMPARE(pair.server.statistics().sessions, 0u);
        }

        click(dialog, "closeButton");
        QCOMPARE(ModalHost::forWidget(&pair.caller.window)->count(), 0);
    }

    // A call-error reaches every open dialog, also a live one: the error view shows while the
    // header keeps counting. Close then sends nothing; End Session still hangs up.
    void errorDuringLiveSession_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("hangsUp");

        QTest::newRow("Close") << "closeButton" << false;
        QTest::newRow("End Session") << "endSessionButton" << true;
    }

    void errorDuringLiveSession() {
        QFETCH(QString, button);
        QFETCH(bool, hangsUp);

        DeskPair pair;
        QVERIFY(pair.connect());
        kelvor::IncomingCall call;
        RemoteSessionDialog* dialog = liveCall(pair, call);
        QVERIFY(dialog != nullptr);

        // The failing call is placed on the service directly, so the error concerns a call other
        // than the one this dialog shows.
        pair.caller.service.requestCall(QStringLiteral("Remote Desktop"), QStringLiteral("999999999"));
        QTRY_COMPARE(shownText(dialog, "errorText"), QStringLiteral("Desk 999999999 is not online."));
        QVERIFY(!isShown(dialog, "liveTitle"));
        QVERIFY(isShown(dialog, "sessionClock"));
        QCOMPARE(shownText(dialog, "endSessionButton"), QStringLiteral("End Session"));
        // A visible clock could have stopped. Waiting for a value above this one shows that the
        // seconds still advance behind the error view.
        const int elapsed = dialog->state().elapsedSeconds();
        QTRY_VERIFY(dialog->state().elapsedSeconds() > elapsed);

        // The spy must exist before the click, or a hangup could be missed.
        QSignalSpy ended(&pair.callee.service, &SignalingService::onCallEnded);
        click(dialog, button);
        QCOMPARE(ModalHost::forWidget(&pair.caller.window)->count(), 0);
        // A later request from the same desk reaches the callee after anything the click sent.
        pair.caller.service.requestCall(QStringLiteral("Remote Desktop"), QStringLiteral("222222222"));
        // Index 1 is the second call the callee received. Once it is here, a hangup sent before it
        // has arrived too, so a count of zero is a real result and needs no extra delay.
        QCOMPARE(pair.incomingCall(1).callerDeskId(), QStringLiteral("111111111"));
        QCOMPARE(ended.size(), hangsUp ? 1 : 0);
        if (hangsUp) {
            QCOMPARE(ended.at(0).at(0).toString(), call.sessionId());
        }
    }

    void liveSessionIgnoresAnotherSessionsEvents() {
        DeskPair pair;
        QVERIFY(pair.connect());
        kelvor::IncomingCall call;
        RemoteSessionDialog* dialog = liveCall(pair, call);
        QVERIFY(dialog != nullptr);

        // A second call between the same desks rings and is hung up while the first stays live.
        QSignalSpy callerEnded(&pair.caller.service, &SignalingService::onCallEnded);
        pair.caller.service.requestCall(QStringLiteral("Remote Desktop"), QStringLiteral("222222222"));
        const kelvor::IncomingCall other = pair.incomingCall(1);
        pair.callee.service.hangup(other.sessionId());
        QTRY_COMPARE(callerEnded.size(), 1);
        // The service has signalled the end of the other call, but the dialog may get it through a
        // queued connection. Delivering posted events first ensures that the check below does not
        // pass merely because the event is still waiting.
        QCoreApplication::sendPostedEvents();
        QVERIFY(isLive(dialog));
        QCOMPARE(dialog->state().sessionId(), std::optional(call.sessionId()));

        // The end of its own session must still reach the dialog, which shows that it was
        // filtering by id and not deaf to events.
        pair.callee.service.hangup(call.sessionId());
        QTRY_COMPARE(shownText(dialog, "errorText"), QStringLiteral("Session ended by remote device."));
    }

    void eventsAfterClosingDoNothing() {
        DeskPair pair;
        QVERIFY(pair.connect());
        SignalingService& service = pair.callee.service;
        // The guarded pointer turns null when the dialog is deleted, so the test can tell a closed
        // dialog from a destroyed one.
        QPointer<RemoteSessionDialog> dialog =
            RemoteSessionDialog::open(&pair.callee.window, hostSide(QStringLiteral("s-1")), service);
        QVERIFY(isLive(dialog));

        // Queued before the close, delivered after it, before the dialog is deleted.
        emit service.onCallEnded(QStringLiteral("s-1"));
        emit service.onCallError(kelvor::CallError(QStringLiteral("late"), QStringLiteral("s-1")));
        click(dialog, "endSessionButton");
        // Only queued slot calls are delivered here. The deferred deletion is an event of another
        // type and stays in the queue, so the dialog still exists and its state can be read to
        // show that neither signal changed it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        QVERIFY(!dialog.isNull());
        QVERIFY(dialog->state().isConnected());
        QVERIFY(!dialog->state().errorText());

        QTRY_VERIFY(dialog.isNull());
        // The dialog is gone by now, so this signal must find no receiver. Sending the posted
        // events would run a call still queued for it.
        emit service.onCallAccepted(kelvor::CallAccepted(QStringLiteral("s-1")));
        QCoreApplication::sendPostedEvents();
    }

    void frameStaysInsideTheWindow() {
        DeskPair pair;
        QVERIFY(pair.connect());
        QWidget& window = pair.callee.window;
        QVERIFY(showAsMainWindow(window));
        auto* dialog =
            RemoteSessionDialog::open(&window, hostSide(QStringLiteral("s-1")), pair.callee.service);
        QCOMPARE(dialog->size(), QSize(1000, 680));
        const QWidget* panel = dialog->findChild<QWidget*>("livePanel");
        QTRY_COMPARE(panel->size(), QSize(860, 520));
        // An even width such as 860 has no middle pixel, and integer centres are rounded, so a
        // difference of one pixel counts as centred.
        QVERIFY(qAbs(panel->geometry().center().x() - panel->parentWidget()->rect().center().x()) <= 1);

        window.resize(900, 600);
        // A margin of 24 on each side leaves 852 by 552 of the 900 by 600 window. The frame of
        // 1000 by 680 must therefore shrink as well as move.
        const QRect allowed = window.rect().marginsRemoved(QMargins(24, 24, 24, 24));
        QTRY_VERIFY(allowed.contains(QRect(dialog->mapTo(&window, QPoint(0, 0)), dialog->size())));
        QVERIFY(isLive(dialog));
    }
};

QTEST_MAIN(TestRemoteSessionDialog)
#include "test_remote_session_dialog.moc"
