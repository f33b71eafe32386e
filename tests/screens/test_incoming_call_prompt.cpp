/*
 * Checks the prompt that asks whether to let a caller in: what it shows, how it handles focus and
 * keys, and what each answer does. The display tests use one window and a service that is never
 * connected. The answer tests use a DeskPair, a caller and a callee joined through a server, and
 * follow a request from one side to the other. Closing a panel is visible at once in the window's
 * ModalHost, while anything that crosses the server arrives later and has to be polled for.
 */
#include "dialog_test_support.h"
#include "screens/incoming_call_prompt.h"
#include "screens/remote_session_dialog.h"
#include "services/host_name.h"
#include "theme/animation.h"
#include "widgets/elided_label.h"
#include "widgets/modal_host.h"

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>

using kelvor::IncomingCall;
using kelvor::IncomingCallPrompt;
using kelvor::ModalHost;
using kelvor::RemoteSessionDialog;
using kelvor::SignalingService;
using kelvor::test::DeskPair;
using kelvor::test::isShown;
using kelvor::test::showAsMainWindow;
using kelvor::test::shownText;

namespace {

// Finds the button at any depth below the prompt. The result is null if none has that name, and
// the tests use it unchecked.
QAbstractButton* button(const QWidget* prompt, const QString& name) {
    return prompt->findChild<QAbstractButton*>(name);
}

// Shown at the main window's size and holding the keyboard, as when a request arrives.
bool showActive(QWidget& window) {
    if (!showAsMainWindow(window)) {
        return false;
    }
    window.activateWindow();
    // QApplication::focusWidget() is meaningful only while one of the application's windows is
    // active, so the focus checks depend on this wait.
    return QTest::qWaitForWindowActive(&window);
}

ModalHost* hostOf(QWidget& window) {
    return ModalHost::forWidget(&window);
}

}  // namespace

class TestIncomingCallPrompt : public QObject {
    Q_OBJECT

private slots:
    // Runs once before all tests. The accept guard is a separate delay and still counts in full.
    void initTestCase() { kelvor::Animation::setDurationFactor(0); }

    void showsTheRequestWithThePanelFocused() {
        QWidget window;
        QVERIFY(showActive(window));
        SignalingService offline;
        auto* prompt = IncomingCallPrompt::open(
            &window, IncomingCall("s-1", "824631908", "Lab PC", "SSH Terminal"), offline);

        QCOMPARE(prompt->objectName(), QStringLiteral("incomingCallPrompt"));
        QCOMPARE(prompt->width(), 440);
        QCOMPARE(shownText(prompt, "callerName"), QStringLiteral("Lab PC"));
        // As received: not regrouped into "824 631 908".
        QCOMPARE(shownText(prompt, "callerDeskId"), QStringLiteral("824631908"));
        QCOMPARE(shownText(prompt, "requestedAccess"), QStringLiteral("SSH Terminal"));
        QVERIFY(!isShown(prompt, "callerLeftLine"));
        QAbstractButton* accept = button(prompt, "acceptButton");
        QAbstractButton* decline = button(prompt, "declineButton");
        // Both answers are given the same width, so neither stands out by its size.
        QCOMPARE(decline->width(), accept->width());

        // The panel, not an answer, has the focus, and is announced with its title and the caller.
        QCOMPARE(QApplication::focusWidget(), prompt);
        QAccessibleInterface* announced = QAccessible::queryAccessibleInterface(prompt);
        QCOMPARE(announced->text(QAccessible::Name), QStringLiteral("Incoming Connection Request"));
        QCOMPARE(announced->text(QAccessible::Description),
                 QStringLiteral("A remote device is requesting access to this computer. Remote Device: Lab "
                                "PC. Desk ID: 824631908. Requested Access: SSH Terminal."));

        // Tab reaches both answers once Accept listens, and stays inside.
        QTRY_VERIFY(accept->isEnabled());
        QTest::keyClick(prompt, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), decline);
        QTest::keyClick(decline, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), accept);
        QTest::keyClick(accept, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), prompt);

        // Keys on the panel answer nothing, and only the two answers close it.
        for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
            QTest::keyClick(prompt, key);
        }
        QCOMPARE(hostOf(window)->topPanel(), prompt);
        QVERIFY(!prompt->session().isAnswered());
        QVERIFY(!hostOf(window)->isDismissible(prompt));
    }

    // A caller cannot push the prompt off the window with long texts, nor reorder what it shows.
    void longAndDeceptiveCallerTextsAreCutAndCleaned() {
        QWidget window;
        QVERIFY(showActive(window));
        SignalingService offline;
        const QString longId(300, QLatin1Char('9'));
        auto* prompt =
            IncomingCallPrompt::open(&window,
                                     IncomingCall("s-1", longId, QStringLiteral("Bob\u202Etxt.exe\u2028"),
                                                  QStringLiteral("Remote \u2066\u202EDesktop\uFEFF")),
                                     offline);

        QCOMPARE(shownText(prompt, "callerName"), QStringLiteral("Bobtxt.exe"));
        QCOMPARE(shownText(prompt, "requestedAccess"), QStringLiteral("Remote Desktop"));
        // The full text stays available from the label although it is drawn shortened, which the
        // next check confirms.
        QCOMPARE(shownText(prompt, "callerDeskId"), longId);
        QVERIFY(prompt->findChild<kelvor::ElidedLabel*>("callerDeskId")->isElided());
        // The accessible description must use the cleaned name as well, not the text as received.
        QVERIFY(QAccessible::queryAccessibleInterface(prompt)
                    ->text(QAccessible::Description)
                    .contains(QStringLiteral("Remote Device: Bobtxt.exe.")));

        // The prompt keeps its width and stays inside the window, and a real click declines it.
        QCOMPARE(prompt->width(), IncomingCallPrompt::kWidth);
        QAbstractButton* decline = button(prompt, "declineButton");
        // Worked out in window coordinates, because the click below goes to the window and not to
        // the button.
        const QRect declineArea(decline->mapTo(&window, QPoint(0, 0)), decline->size());
        QVERIFY(window.rect().contains(declineArea));
        // Escape must leave the one panel open, so that the click afterwards is what brings the
        // count to zero.
        QTest::keyClick(prompt, Qt::Key_Escape);
        QCOMPARE(hostOf(window)->count(), 1);
        // Sent to the window handle, so Qt has to find the widget under the point. The click would
        // miss a button that was covered or pushed outside.
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, declineArea.center());
        QCOMPARE(hostOf(window)->count(), 0);

        // An overlong kind of access stays a badge inside the prompt, cut to its room.
        const QString longAccess(300, QLatin1Char('W'));
        auto* second =
            IncomingCallPrompt::open(&window, IncomingCall("s-2", "1", "Bob", longAccess), offline);
        QCOMPARE(second->width(), IncomingCallPrompt::kWidth);
        QCOMPARE(shownText(second, "requestedAccess"), longAccess);
        const QWidget* badge = second->findChild<QWidget*>("requestedAccess");
        // A badge squeezed to nothing would also pass the bound on its right edge, so it must have
        // some width first.
        QVERIFY(badge->width() > 0);
        QVERIFY(badge->mapTo(second, QPoint(badge->width(), 0)).x() <= second->width());
    }

    // Accept waits 600 ms before any activation counts; Decline never waits.
    void acceptIgnoresActivationsDuringTheGuard_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("afterMs");
        QTest::addColumn<bool>("accepted");
        for (const char* how : {"mouse", "keyboard", "accessibility"}) {
            QTest::addRow("%s at 500 ms", how) << how << 500 << false;
            QTest::addRow("%s at 700 ms", how) << how << 700 << true;
        }
    }

    void acceptIgnoresActivationsDuringTheGuard() {
        QFETCH(QString, how);
        QFETCH(int, afterMs);
        QFETCH(bool, accepted);
        // Ties the constant to the table: with another guard time, the 500 and 700 ms rows might
        // no longer fall on opposite sides of it.
        QCOMPARE(IncomingCallPrompt::kAcceptGuardMs, 600);

        QWidget window;
        QVERIFY(showActive(window));
        SignalingService offline;
        // Discards the service's log lines.
        offline.setLogSink([](const QString&) {});
        QElapsedTimer sinceOpen;
        // Started before the prompt opens, so the measured time is never less than the prompt's
        // age. A reading below 600 ms proves that the guard is still running.
        sinceOpen.start();
        // Accepting closes the prompt, which may delete it. The QPointer then turns null instead
        // of dangling.
        QPointer<IncomingCallPrompt> prompt = IncomingCallPrompt::open(
            &window, IncomingCall("s-1", "824631908", "Lab PC", "Remote Desktop"), offline);
        // Keeps the event loop running, which a plain sleep would not, so the prompt's timer can
        // fire meanwhile.
        QTest::qWait(afterMs);
        // Only the early rows can be spoiled by a slow machine. For the 700 ms rows, extra delay
        // does no harm.
        if (!accepted && sinceOpen.elapsed() >= IncomingCallPrompt::kAcceptGuardMs) {
            QSKIP("the machine was too busy to act within the guard");
        }

        QAbstractButton* accept = button(prompt, "acceptButton");
        QCOMPARE(accept->isEnabled(), accepted);
        if (how == QLatin1String("mouse")) {
            QTest::mouseClick(accept, Qt::LeftButton);
        } else if (how == QLatin1String("keyboard")) {
            // Tab as far as Accept (a guarded Accept is not on the way), then Space and Enter.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            // The first Tab reaches Decline. The second reaches an enabled Accept, or passes over
            // a disabled one and returns to the panel, where Space and Return answer nothing.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget() == accept, accepted);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
            // Space alone may have accepted already, and the focus could then be in the new
            // dialog, so Return is sent only to a prompt that is still waiting.
            if (!prompt.isNull() && !prompt->session().isAnswered()) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            }
        } else {
            QAccessibleInterface* control = QAccessible::queryAccessibleInterface(accept);
            // Triggers the press action as assistive software does, with no key or mouse event
            // involved.
            control->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        }

        // Waited for: the dialog may come up on a later pass of the event loop.
        const auto dialogOnTop = [&window] {
            return qobject_cast<RemoteSessionDialog*>(hostOf(window)->topPanel()) != nullptr;
        };
        if (accepted) {
            QTRY_VERIFY(dialogOnTop());
        } else {
            // 500 ms before the attempt plus 300 ms here goes past the 600 ms guard, so an
            // activation that was merely held back until the guard ended would show up too.
            QTest::qWait(300);
            QVERIFY(!dialogOnTop());
        }
        // One panel in either case: accepting puts the dialog in the prompt's place instead of
        // stacking it on top.
        QCOMPARE(hostOf(window)->count(), 1);
        if (!accepted) {
            QCOMPARE(hostOf(window)->topPanel(), prompt.data());
            QVERIFY(!prompt->session().isAnswered());
        }
    }

    void callerWhoLeftCannotBeAccepted() {
        DeskPair pair;
        QVERIFY(pair.connect());
        QSignalSpy rejected(&pair.caller.service, &SignalingService::onCallRejected);
        QSignalSpy callerEnded(&pair.caller.service, &SignalingService::onCallEnded);
        pair.caller.service.requestCall(QStringLiteral("Remote Desktop"), QStringLiteral("222222222"));
        const IncomingCall call = pair.incomingCall();
        auto* prompt = IncomingCallPrompt::open(&pair.callee.window, call, pair.callee.service);
        QAbstractButton* accept = button(prompt, "acceptButton");
        QAbstractButton* decline = button(prompt, "declineButton");
        // Accept has to be enabled first, otherwise finding it disabled later could be the guard
        // and not the caller's leaving.
        QTRY_VERIFY(accept->isEnabled());

        // Another session's end is not this request's.
        emit pair.callee.service.onCallEnded(QStringLiteral("another-session"));
        emit pair.callee.service.onCallEnded(QString());
        // Delivers slot calls that are still queued. Without this, the checks below could pass
        // just because the prompt had not yet heard the signals.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        QVERIFY(accept->isEnabled());
        QVERIFY(!isShown(prompt, "callerLeftLine"));

        // A real hang-up with the right id, which reaches the callee through the server.
        pair.caller.service.hangup(call.sessionId());
        QTRY_VERIFY(isShown(prompt, "callerLeftLine"));
        QCOMPARE(shownText(prompt, "callerLeftLine"),
                 QStringLiteral("The caller has cancelled this request."));
        QVERIFY(!accept->isEnabled());
        QCOMPARE(decline->text(), QStringLiteral("Close"));
        QVERIFY(prompt->accessibleDescription().endsWith(
            QStringLiteral("Requested Access: Remote Desktop. The caller has cancelled this request.")));
        // Still open until answered.
        QCOMPARE(hostOf(pair.callee.window)->topPanel(), prompt);

        // click() does nothing on a disabled button, so the prompt has to stay.
        accept->click();
        QCOMPARE(hostOf(pair.callee.window)->topPanel(), prompt);
        // The same button, now labelled Close, only dismisses the prompt.
        decline->click();
        QCOMPARE(hostOf(pair.callee.window)->count(), 0);
        // Close sent nothing: a rejection or hang-up would reach the caller by now.
        QTest::qWait(300);
        QCOMPARE(rejected.size(), 0);
        QCOMPARE(callerEnded.size(), 0);
        QCOMPARE(pair.server.statistics().sessions, 0u);
    }

    void declineRejectsAndOpensNothing() {
        DeskPair pair;
        QVERIFY(pair.connect());
        QSignalSpy rejected(&pair.caller.service, &SignalingService::onCallRejected);
        pair.caller.service.requestCall(QStringLiteral("Remote Desktop"), QStringLiteral("222222222"));
        auto* prompt =
            IncomingCallPrompt::open(&pair.callee.window, pair.incomingCall(), pair.callee.service);

        // At once: Decline never waits.
        button(prompt, "declineButton")->click();
        QCOMPARE(hostOf(pair.callee.window)->count(), 0);
        // The prompt is gone at once, but the rejection still has to travel through the server to
        // the caller.
        QTRY_COMPARE(rejected.size(), 1);
        // The first argument of the first recorded signal, unpacked from its QVariant.
        QCOMPARE(rejected.at(0).at(0).value<kelvor::CallRejected>().reason(),
                 QStringLiteral("Declined by remote user"));
        QCOMPARE(pair.server.statistics().sessions, 0u);
        QCOMPARE(hostOf(pair.callee.window)->count(), 0);
    }

    void acceptOpensTheLiveHostDialog() {
        DeskPair pair;
        QVERIFY(pair.connect());
        // No requestCall here: opening the caller's dialog places the call, and the callee's
        // request is picked up just below.
        auto* callerDialog =
            RemoteSessionDialog::open(&pair.caller.window,
                                      {QStringLiteral("Desk 222 222 222"), QStringLiteral("222 222 222"),
                                       QStringLiteral("Remote Desktop"), std::nullopt, false, false},
                                      pair.caller.service);
        const IncomingCall call = pair.incomingCall();
        // The caller's window was used last, so the callee's window is made active again before
        // its prompt opens.
        pair.callee.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&pair.callee.window));
        auto* prompt = IncomingCallPrompt::open(&pair.callee.window, call, pair.callee.service);

        QTRY_VERIFY(button(prompt, "acceptButton")->isEnabled());
        QTest::mouseClick(button(prompt, "acceptButton"), Qt::LeftButton);
        QCOMPARE(hostOf(pair.callee.window)->count(), 1);
        auto* hostDialog = qobject_cast<RemoteSessionDialog*>(hostOf(pair.callee.window)->topPanel());
        QVERIFY(hostDialog != nullptr);
        // The host dialog must take over the session id of the request it answers, because ending
        // the session depends on it.
        QCOMPARE(hostDialog->state().sessionId(), std::optional(call.sessionId()));
        // Both desks run in this one process, so the caller goes by this machine's own host name.
        QCOMPARE(shownText(hostDialog, "sessionTitle"), kelvor::hostName());
        QCOMPARE(shownText(hostDialog, "sessionSubtitle"), QStringLiteral("Remote Desktop · 111111111"));
        QCOMPARE(shownText(hostDialog, "hostBadge"), QStringLiteral("HOST"));
        QVERIFY(isShown(hostDialog, "hostBadge"));
        QVERIFY(isShown(hostDialog, "liveSubtitle"));
        QCOMPARE(shownText(hostDialog, "liveTitle"),
                 QStringLiteral("Live Session with ") + kelvor::hostName());
        QCOMPARE(shownText(hostDialog, "liveSubtitle"),
                 QStringLiteral("Your desktop is being shared with ") + kelvor::hostName());
        QCOMPARE(shownText(hostDialog, "sessionClock"), QStringLiteral("00:00"));
        QCOMPARE(shownText(hostDialog, "endSessionButton"), QStringLiteral("End Session"));
        // The caller turns live only after the acceptance has come through the server, hence the
        // polling.
        QTRY_VERIFY(isShown(callerDialog, "liveTitle"));

        QSignalSpy callerEnded(&pair.caller.service, &SignalingService::onCallEnded);
        // The host's dialog closes without waiting for a reply. The caller's dialog stays open and
        // reports the end as an error text.
        button(hostDialog, "endSessionButton")->click();
        QCOMPARE(hostOf(pair.callee.window)->count(), 0);
        QTRY_COMPARE(callerEnded.size(), 1);
        QCOMPARE(callerEnded.at(0).at(0).toString(), call.sessionId());
        QTRY_COMPARE(shownText(callerDialog, "errorText"), QStringLiteral("Session ended by remote device."));
    }

    void stackedPromptsAnswerTheirOwnSessions() {
        DeskPair pair;
        QVERIFY(pair.connect());
        QSignalSpy accepted(&pair.caller.service, &SignalingService::onCallAccepted);
        QSignalSpy rejected(&pair.caller.service, &SignalingService::onCallRejected);
        pair.caller.service.requestCall(QStringLiteral("Remote Desktop"), QStringLiteral("222222222"));
        // The argument picks the request by order of arrival: 0 for the first, 1 for the second.
        const IncomingCall first = pair.incomingCall(0);
        pair.caller.service.requestCall(QStringLiteral("SSH Terminal"), QStringLiteral("222222222"));
        const IncomingCall second = pair.incomingCall(1);
        // Both requests join the same two desks, so the session id is what tells them apart.
        QVERIFY(first.sessionId() != second.sessionId());

        auto* lower = IncomingCallPrompt::open(&pair.callee.window, first, pair.callee.service);
        auto* upper = IncomingCallPrompt::open(&pair.callee.window, second, pair.callee.service);
        QCOMPARE(hostOf(pair.callee.window)->topPanel(), upper);
        // Confirms that the upper prompt holds the second request, so the acceptance below can be
        // traced to it.
        QCOMPARE(upper->call(), second);

        QTRY_VERIFY(button(upper, "acceptButton")->isEnabled());
        button(upper, "acceptButton")->click();
        QTRY_COMPARE(accepted.size(), 1);
        // The session id is optional here. If it were absent, the empty string would fail the
        // comparison cleanly.
        QCOMPARE(accepted.at(0).at(0).value<kelvor::CallAccepted>().sessionId().value_or(QString()),
                 second.sessionId());
        auto* hostDialog = qobject_cast<RemoteSessionDialog*>(hostOf(pair.callee.window)->topPanel());
        QVERIFY(hostDialog != nullptr);
        QCOMPARE(hostDialog->state().sessionId(), std::optional(second.sessionId()));
        QCOMPARE(shownText(hostDialog, "sessionSubtitle"), QStringLiteral("SSH Terminal · 111111111"));

        // The host dialog now lies on top of this prompt. click() acts on the button directly and
        // so does not need it to be reachable by mouse.
        button(lower, "declineButton")->click();
        QTRY_COMPARE(rejected.size(), 1);
        QCOMPARE(hostOf(pair.callee.window)->topPanel(), hostDialog);
        // Only the declined session is gone; the accepted one is still live on the server.
        QTRY_COMPARE(pair.server.statistics().sessions, 1u);
        // Still a single acceptance, so declining the lower prompt did not accept anything a
        // second time.
        QCOMPARE(accepted.size(), 1);
    }
};

// Widgets, focus and accessibility need a full QApplication, which this main sets up. It runs the
// private slots in the order they are declared.
QTEST_MAIN(TestIncomingCallPrompt)
#include "test_incoming_call_prompt.moc"
