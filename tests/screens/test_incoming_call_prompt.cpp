#include "dialog_test_support.h"
#include "screens/incoming_call_prompt.h"
#include "screens/remote_session_dialog.h"
#include "services/host_name.h"
#include "theme/animation.h"
#include "widgets/modal_host.h"

#include <QApplication>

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

QAbstractButton* button(const QWidget* prompt, const QString& name) {
    return prompt->findChild<QAbstractButton*>(name);
}

ModalHost* hostOf(QWidget& window) {
    return ModalHost::forWidget(&window);
}

}  // namespace

class TestIncomingCallPrompt : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { kelvor::Animation::setDurationFactor(0); }

    void showsTheRequestWithAcceptFocused() {
        QWidget window;
        QVERIFY(showAsMainWindow(window));
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        SignalingService offline;
        auto* prompt = IncomingCallPrompt::open(
            &window, IncomingCall("s-1", "824631908", "Lab PC", "SSH Terminal"), offline);

        QCOMPARE(prompt->objectName(), QStringLiteral("incomingCallPrompt"));
        QCOMPARE(prompt->width(), 440);
        QCOMPARE(shownText(prompt, "callerName"), QStringLiteral("Lab PC"));
        // As received: not regrouped into "824 631 908".
        QCOMPARE(shownText(prompt, "callerDeskId"), QStringLiteral("824631908"));
        QCOMPARE(shownText(prompt, "requestedAccess"), QStringLiteral("SSH Terminal"));
        QAbstractButton* accept = button(prompt, "acceptButton");
        QAbstractButton* decline = button(prompt, "declineButton");
        QCOMPARE(decline->width(), accept->width());

        QCOMPARE(QApplication::focusWidget(), accept);
        QTest::keyClick(accept, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), decline);
        QTest::keyClick(decline, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), accept);

        // Only the two answers close it.
        QTest::keyClick(accept, Qt::Key_Escape);
        QCOMPARE(hostOf(window)->topPanel(), prompt);
        QVERIFY(!hostOf(window)->isDismissible(prompt));
    }

    void declineRejectsAndOpensNothing() {
        DeskPair pair;
        QVERIFY(pair.connect());
        QSignalSpy rejected(&pair.caller.service, &SignalingService::onCallRejected);
        pair.caller.service.requestCall(QStringLiteral("Remote Desktop"), QStringLiteral("222222222"));
        auto* prompt =
            IncomingCallPrompt::open(&pair.callee.window, pair.incomingCall(), pair.callee.service);

        button(prompt, "declineButton")->click();
        QCOMPARE(hostOf(pair.callee.window)->count(), 0);
        QTRY_COMPARE(rejected.size(), 1);
        QCOMPARE(rejected.at(0).at(0).toString(), QStringLiteral("Declined by remote user"));
        QCOMPARE(pair.server.statistics().sessions, 0u);
        QCOMPARE(hostOf(pair.callee.window)->count(), 0);
    }

    void acceptByEnterOpensTheLiveHostDialog() {
        DeskPair pair;
        QVERIFY(pair.connect());
        auto* callerDialog =
            RemoteSessionDialog::open(&pair.caller.window,
                                      {QStringLiteral("Desk 222 222 222"), QStringLiteral("222 222 222"),
                                       QStringLiteral("Remote Desktop"), std::nullopt, false, false},
                                      pair.caller.service);
        const IncomingCall call = pair.incomingCall();
        pair.callee.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&pair.callee.window));
        IncomingCallPrompt::open(&pair.callee.window, call, pair.callee.service);

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(hostOf(pair.callee.window)->count(), 1);
        auto* hostDialog = qobject_cast<RemoteSessionDialog*>(hostOf(pair.callee.window)->topPanel());
        QVERIFY(hostDialog != nullptr);
        QCOMPARE(hostDialog->state().sessionId(), std::optional(call.sessionId()));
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
        QTRY_VERIFY(isShown(callerDialog, "liveTitle"));

        QSignalSpy callerEnded(&pair.caller.service, &SignalingService::onCallEnded);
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
        const IncomingCall first = pair.incomingCall(0);
        pair.caller.service.requestCall(QStringLiteral("SSH Terminal"), QStringLiteral("222222222"));
        const IncomingCall second = pair.incomingCall(1);
        QVERIFY(first.sessionId() != second.sessionId());

        auto* lower = IncomingCallPrompt::open(&pair.callee.window, first, pair.callee.service);
        auto* upper = IncomingCallPrompt::open(&pair.callee.window, second, pair.callee.service);
        QCOMPARE(hostOf(pair.callee.window)->topPanel(), upper);
        QCOMPARE(upper->call(), second);

        button(upper, "acceptButton")->click();
        QTRY_COMPARE(accepted.size(), 1);
        QCOMPARE(accepted.at(0).at(0).value<kelvor::CallAccepted>().sessionId().value_or(QString()),
                 second.sessionId());
        auto* hostDialog = qobject_cast<RemoteSessionDialog*>(hostOf(pair.callee.window)->topPanel());
        QVERIFY(hostDialog != nullptr);
        QCOMPARE(hostDialog->state().sessionId(), std::optional(second.sessionId()));
        QCOMPARE(shownText(hostDialog, "sessionSubtitle"), QStringLiteral("SSH Terminal · 111111111"));

        button(lower, "declineButton")->click();
        QTRY_COMPARE(rejected.size(), 1);
        QCOMPARE(hostOf(pair.callee.window)->topPanel(), hostDialog);
        // Only the declined session is gone; the accepted one is still live on the server.
        QTRY_COMPARE(pair.server.statistics().sessions, 1u);
        QCOMPARE(accepted.size(), 1);
    }
};

QTEST_MAIN(TestIncomingCallPrompt)
#include "test_incoming_call_prompt.moc"
