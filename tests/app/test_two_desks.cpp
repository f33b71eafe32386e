// Two whole desks in one process, each a real window with its own identity and signaling client,
// calling each other through a real kelvor-signal on loopback.
#include "../services/raw_web_socket_peer.h"
#include "app/kelvor_desktop_app.h"
#include "protocol/desk_proof.h"
#include "protocol/message_codec.h"
#include "screens/connection_status_line.h"
#include "screens/desktop_shell.h"
#include "screens/incoming_call_prompt.h"
#include "screens/nav_item.h"
#include "screens/remote_session_dialog.h"
#include "screens/sections/connect/desktops_section.h"
#include "services/device_identity.h"
#include "services/signaling_service.h"
#include "support/shown_text.h"
#include "support/signal_server_fixture.h"
#include "support/test_environment.h"
#include "theme/animation.h"
#include "widgets/elided_label.h"
#include "widgets/modal_host.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QTest>
#include <QWebSocket>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

#include <chrono>
#include <cstdio>
#include <memory>

using namespace kelvor;
using kelvor::test::shownText;

namespace {

// The top panel of a window's modal host with the given object name, if it is on top.
QWidget* topPanel(QWidget& window, const char* objectName) {
    // The result is null when the window has no modal host, when no panel is open, or when a panel
    // of another name is on top. Tests can therefore poll this in QTRY_VERIFY while panels come
    // and go, and read a null as "not this panel, not now".
    const auto* host = window.findChild<ModalHost*>();
    QWidget* panel = host ? host->topPanel() : nullptr;
    return panel && panel->objectName() == QLatin1String(objectName) ? panel : nullptr;
}

// The search goes through the whole subtree of the panel and gives null when no button has that
// name. Callers use the result directly, so the panel must be non-null and must hold the named
// button.
QAbstractButton* button(const QWidget* panel, const char* objectName) {
    return panel->findChild<QAbstractButton*>(QLatin1String(objectName));
}

// Waits out the prompt's guard against stray activations, then clicks Accept; false when Accept
// never listens.
bool pressAcceptOnceItListens(const QWidget* prompt) {
    // The button is looked up once and its pointer kept through the wait, so the prompt must stay
    // alive meanwhile. qWaitFor processes events between its polls, which lets the timing that
    // enables the button run.
    QAbstractButton* accept = button(prompt, "acceptButton");
    if (!QTest::qWaitFor([accept] { return accept->isEnabled(); })) {
        return false;
    }
    QTest::mouseClick(accept, Qt::LeftButton);
    return true;
}

#ifdef Q_OS_UNIX
// What the program writes to standard output while it lives.
class CapturedOutput {
public:
    // Redirection works at descriptor level, so it catches whatever goes to descriptor 1, through
    // stdio or not. The flush comes first because text still buffered from earlier would otherwise
    // land in the file and be taken for captured output.
    CapturedOutput() {
        std::fflush(stdout);
        m_file.open();
        // This copy of the old descriptor is the way back: once dup2 has pointed standard output
        // at the file, nothing else here refers to the former target.
        m_saved = ::dup(STDOUT_FILENO);
        ::dup2(m_file.handle(), STDOUT_FILENO);
    }
    // When a check fails before text() is called, the destructor still gives standard output back,
    // so the results of later tests are not swallowed by the file.
    ~CapturedOutput() { restore(); }
    // A copy would hold the same saved descriptor, and the second restore would then act on a
    // number that is already closed.
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;

    // Reading ends the capture: output written after this call goes to the old target again. A
    // second call returns the same bytes, because restore() does nothing by then.
    QByteArray text() {
        restore();
        // The redirected descriptor shares its file position with m_file, so after the writes the
        // position stands at the end and a read from there would find nothing.
        m_file.seek(0);
        return m_file.readAll();
    }

private:
    void restore() {
        // m_saved is also the flag that a redirection is active. It turns -1 once undone, so the
        // destructor after text() neither redirects nor closes a second time.
        if (m_saved >= 0) {
            // The flush must come before the descriptor is switched back; text still in the stdio
            // buffer would otherwise go to the old target and be lacking in the file.
            std::fflush(stdout);
            ::dup2(m_saved, STDOUT_FILENO);
            ::close(m_saved);
            m_saved = -1;
        }
    }

    // The file outlives the destructor body, so it is removed only after standard output no longer
    // points at it.
    QTemporaryFile m_file;
    int m_saved = -1;
};
#endif

// A window without a modal host counts as 0, the same as a host with no open panel, so waiting for
// 0 does not tell the two apart.
int panelCount(QWidget& window) {
    const auto* host = window.findChild<ModalHost*>();
    return host ? host->count() : 0;
}

// One desk: its own profile folder, identity, signaling client and main window.
struct Desk {
    // The profile is written before the shell exists, and the identity is read from it only when
    // the window is shown. The port seeded here decides which server the desk dials, so a test can
    // aim a desk at a peer of its own.
    Desk(const QString& deskId, int port) {
        appData.seedIdentity(deskId, port);
        // An empty sink drops what the client logs.
        signaling.setLogSink([](const QString&) {});
        shell = new DesktopShell(identity, signaling);
        window = std::make_unique<KelvorDesktopApp>(shell);
        window->resize(1280, 820);
    }

    // Shows the window; the shell then loads the identity from this desk's APPDATA.
    bool show() {
        // The environment belongs to the whole process, not to one desk, so the variable is set
        // right before each show. After init() it names B's folder, until a test shows a further
        // Desk.
        qputenv("APPDATA", appData.path().toLocal8Bit());
        window->show();
        return QTest::qWaitForWindowExposed(window.get());
    }

    // Reads the line from the widget tree, so what is compared is the text the widget holds and
    // not the state of the client. The shell must contain a ConnectionStatusLine.
    QString statusText() const { return shell->findChild<ConnectionStatusLine*>()->text(); }

    // The order of these members matters: they are destroyed from the last to the first. The
    // window goes while the identity and the signaling client its shell was given still exist, and
    // the profile folder goes last.
    test::TemporaryAppData appData;
    DeviceIdentity identity;
    SignalingService signaling{SignalingTiming{15000, 10000, 300}};
    // A plain pointer to the shell handed to the window; Desk never deletes it, and it must not be
    // used once the window is gone.
    DesktopShell* shell;
    std::unique_ptr<KelvorDesktopApp> window;
};

}  // namespace

// Qt Test runs init() and cleanup() around each test function and each data row, so every test
// begins with a new server and with desks A (111222333) and B (444555666) registered there.
// Nothing carries over from one test to the next except the animation setting.
class TestTwoDesks : public QObject {
    Q_OBJECT

private slots:
    // With a factor of 0 the tests need not wait for animations to play out.
    void initTestCase() { Animation::setDurationFactor(0); }
    void init();
    void cleanup();

    void statusLineFollowsTheConnection();
    void sectionsKeepTheirStateAndShowTheGroupedId();
    void wholeCallFromTypingToHangup();
    void declinedCall();
    void callToUnregisteredDeskShowsServerError();
    void requestsStackPromptsAboveAnySection();
    void aBurstOfRequestsOpensAtMostThreePrompts();
    void cancelledRequestCannotBeAccepted();
    void acceptWhileOfflineShowsTheOfflineError();
    void strayKeysAcceptNothingUntilAcceptIsPressed_data();
    void strayKeysAcceptNothingUntilAcceptIsPressed();
    void anotherCallsRingTimeOutLeavesTheLiveSessionAlone();
    void acceptingARequestTheServerTimedOutEndsTheSession();
    void anIdOwnedByAnotherDeviceIsDrawnAnewAndShown();
    void aServerThatTookTheProofCannotTakeTheIdBack();
    void whatACallerSendsIsShownAndLoggedSafely();
    void aProofRelayedByAnotherServerBindsNothing();

private:
    // The server again with its ring time-out at 2 s, both desks registered with it.
    void shortenRingTimeout();

    // The desks depend on the server's port, so the server is made first and released last.
    std::unique_ptr<test::SignalServerFixture> m_server;
    std::unique_ptr<Desk> m_a;
    std::unique_ptr<Desk> m_b;
};

// The port is known only once the server fixture exists, hence the order. Both desks must be
// registered before a test starts, since a call to a desk still connecting would end in a server
// error. When a check fails here, Qt Test does not run the test function.
void TestTwoDesks::init() {
    m_server = std::make_unique<test::SignalServerFixture>();
    m_a = std::make_unique<Desk>(QStringLiteral("111222333"), m_server->port());
    m_b = std::make_unique<Desk>(QStringLiteral("444555666"), m_server->port());
    QVERIFY(m_a->show());
    QVERIFY(m_b->show());
    QTRY_VERIFY(m_a->signaling.isConnected() && m_b->signaling.isConnected());
}

// The desks go before the server; the other way round they would see their connections drop and
// start to reconnect during the teardown. Qt Test calls this after a failed test too, and
// resetting an empty pointer does no harm.
void TestTwoDesks::cleanup() {
    m_a.reset();
    m_b.reset();
    m_server.reset();
}

// The desk is not configured again after the restart, so the last comparison holds only if the
// client retries by itself and the server comes back on the port the desk already knows.
void TestTwoDesks::statusLineFollowsTheConnection() {
    QTRY_COMPARE(m_a->statusText(), QStringLiteral("Ready to connect"));
    m_server->stop();
    QTRY_COMPARE(m_a->statusText(), QStringLiteral("Connecting..."));
    QVERIFY(m_server->restart());
    QTRY_COMPARE(m_a->statusText(), QStringLiteral("Ready to connect"));
}

// The field is looked up once and used again after two changes of section, so the test also
// depends on the section being hidden and not destroyed.
void TestTwoDesks::sectionsKeepTheirStateAndShowTheGroupedId() {
    QTRY_COMPARE(shownText(m_a->shell, QStringLiteral("deskIdLabel")), QStringLiteral("111 222 333"));
    auto* field = m_a->shell->findChild<QLineEdit*>(QStringLiteral("targetField"));
    QVERIFY(field);
    QTest::keyClicks(field, QStringLiteral("444 555"));
    // click() runs its handlers before it returns, so the state can be compared on the next line
    // without a wait.
    m_a->shell->findChild<NavItem*>(QStringLiteral("navItem5"))->click();
    QCOMPARE(m_a->shell->state().selectedIndex, 5);
    QVERIFY(!field->isVisible());
    m_a->shell->findChild<NavItem*>(QStringLiteral("navItem0"))->click();
    QCOMPARE(field->text(), QStringLiteral("444 555"));
}

// Follows one call over both windows: typing on A, prompt on B, both sessions live, then the
// hang-up by A as seen from B. The dialog pointers are kept over several steps, so each dialog
// must be the same object from dialling to the end.
void TestTwoDesks::wholeCallFromTypingToHangup() {
    auto* field = m_a->shell->findChild<QLineEdit*>(QStringLiteral("targetField"));
    field->setFocus();
    // The blanks around and inside the number must not matter: "  444 555 666  " is dialled as
    // 444555666, which the ringing text shows in brackets, while the title groups it as 444 555
    // 666.
    QTest::keyClicks(field, QStringLiteral("  444 555 666  "));
    QTest::keyClick(field, Qt::Key_Return);

    // A dials, then rings with B's name.
    QTRY_VERIFY(topPanel(*m_a->window, "remoteSessionDialog"));
    QWidget* dialogA = topPanel(*m_a->window, "remoteSessionDialog");
    QCOMPARE(shownText(dialogA, QStringLiteral("sessionTitle")), QStringLiteral("Desk 444 555 666"));
    QTRY_VERIFY(shownText(dialogA, QStringLiteral("progressText")).startsWith(QStringLiteral("Ringing ")));
    // Only the start and the bracketed ID are compared; the name that stands between them is left
    // open.
    QVERIFY(shownText(dialogA, QStringLiteral("progressText")).contains(QStringLiteral("(444555666)...")));

    // B's prompt shows A; B accepts.
    QTRY_VERIFY(topPanel(*m_b->window, "incomingCallPrompt"));
    QWidget* prompt = topPanel(*m_b->window, "incomingCallPrompt");
    QCOMPARE(shownText(prompt, QStringLiteral("callerDeskId")), QStringLiteral("111222333"));
    QCOMPARE(shownText(prompt, QStringLiteral("requestedAccess")), QStringLiteral("Remote Desktop"));
    QVERIFY(pressAcceptOnceItListens(prompt));

    // Both live, both clocks counting.
    QTRY_VERIFY(topPanel(*m_b->window, "remoteSessionDialog"));
    QWidget* dialogB = topPanel(*m_b->window, "remoteSessionDialog");
    QTRY_COMPARE(shownText(dialogA, QStringLiteral("endSessionButton")), QStringLiteral("End Session"));
    QCOMPARE(shownText(dialogB, QStringLiteral("endSessionButton")), QStringLiteral("End Session"));
    // The literal is 34 characters long including its last blank, so the cut drops just what
    // follows it in the subtitle, which is not compared.
    QCOMPARE(shownText(dialogB, QStringLiteral("liveSubtitle")).left(34),
             QStringLiteral("Your desktop is being shared with "));
    // The clock reads 00:01 for only one second and the comparison is for equality, so the poll
    // must hit that second. B's clock is read after A's, so both sessions have to start at nearly
    // the same time.
    QTRY_COMPARE_WITH_TIMEOUT(shownText(dialogA, QStringLiteral("sessionClock")), QStringLiteral("00:01"),
                              3000);
    QTRY_COMPARE_WITH_TIMEOUT(shownText(dialogB, QStringLiteral("sessionClock")), QStringLiteral("00:01"),
                              3000);

    // A ends: its dialog closes; B shows the hang-up and its button turns into Cancel.
    dialogA->findChild<QAbstractButton*>(QStringLiteral("endSessionButton"))->click();
    QTRY_COMPARE(panelCount(*m_a->window), 0);
    QTRY_COMPARE(shownText(dialogB, QStringLiteral("errorText")),
                 QStringLiteral("Session ended by remote device."));
    QCOMPARE(shownText(dialogB, QStringLiteral("endSessionButton")), QStringLiteral("Cancel"));
}

// The request goes in through handleConnect(), skipping the text field, which
// wholeCallFromTypingToHangup() covers.
void TestTwoDesks::declinedCall() {
    m_a->shell->findChild<DesktopsSection*>()->handleConnect(QStringLiteral("444555666"));
    QTRY_VERIFY(topPanel(*m_b->window, "incomingCallPrompt"));
    topPanel(*m_b->window, "incomingCallPrompt")
        ->findChild<QAbstractButton*>(QStringLiteral("declineButton"))
        ->click();
    // There is no wait here: A's dialog is expected to be open by the time the request has reached
    // B and been answered. The check keeps a null from being passed on to shownText().
    QWidget* dialogA = topPanel(*m_a->window, "remoteSessionDialog");
    QVERIFY(dialogA);
    // The part after the colon is the reason sent with the rejection, the same text that a
    // prompt's decline gives in the burst test.
    QTRY_COMPARE(shownText(dialogA, QStringLiteral("errorText")),
                 QStringLiteral("Call was declined by remote device: Declined by remote user"));
    QTRY_COMPARE(panelCount(*m_b->window), 0);
}

// No client registers 999888777 in this test, so the refusal comes from the server. Its wording is
// left open: some error text and the Cancel button are enough to show that the call is over.
void TestTwoDesks::callToUnregisteredDeskShowsServerError() {
    m_a->shell->findChild<DesktopsSection*>()->handleConnect(QStringLiteral("999 888 777"));
    QTRY_VERIFY(topPanel(*m_a->window, "remoteSessionDialog"));
    QWidget* dialog = topPanel(*m_a->window, "remoteSessionDialog");
    QTRY_VERIFY(!shownText(dialog, QStringLiteral("errorText")).isEmpty());
    QCOMPARE(shownText(dialog, QStringLiteral("endSessionButton")), QStringLiteral("Cancel"));
}

// B stays on section 3 while two callers ask for it, which shows that prompts belong to the window
// and not to the section in view. The second caller is a bare signaling client without a window.
void TestTwoDesks::requestsStackPromptsAboveAnySection() {
    m_b->shell->select(3);
    SignalingService third{SignalingTiming{}};
    third.setLogSink([](const QString&) {});
    third.configure(QStringLiteral("777888999"), QStringLiteral("127.0.0.1"), m_server->port());
    third.connect();
    QTRY_VERIFY(third.isConnected());

    // Each spy listens at a caller and not at B, so a count of 1 shows that the answer crossed the
    // server and reached the right one of the two clients.
    QSignalSpy acceptedByB(&m_a->signaling, &SignalingService::onCallAccepted);
    QSignalSpy rejectedByB(&third, &SignalingService::onCallRejected);
    m_a->signaling.requestCall(QStringLiteral("SSH Terminal"), QStringLiteral("444555666"));
    // The second request waits for the first prompt. Sent together over two connections, the
    // requests could arrive in either order and the stacking checked below would not be fixed.
    QTRY_COMPARE(panelCount(*m_b->window), 1);
    third.requestCall(QStringLiteral("Remote Desktop"), QStringLiteral("444555666"));
    QTRY_COMPARE(panelCount(*m_b->window), 2);
    QCOMPARE(m_b->shell->state().selectedIndex, 3);

    // The later prompt is on top and answers the later request; the first answers the first.
    QWidget* top = topPanel(*m_b->window, "incomingCallPrompt");
    QCOMPARE(shownText(top, QStringLiteral("callerDeskId")), QStringLiteral("777888999"));
    top->findChild<QAbstractButton*>(QStringLiteral("declineButton"))->click();
    QTRY_COMPARE(rejectedByB.size(), 1);
    QTRY_COMPARE(panelCount(*m_b->window), 1);
    QWidget* first = topPanel(*m_b->window, "incomingCallPrompt");
    QCOMPARE(shownText(first, QStringLiteral("callerDeskId")), QStringLiteral("111222333"));
    QCOMPARE(shownText(first, QStringLiteral("requestedAccess")), QStringLiteral("SSH Terminal"));
    QVERIFY(pressAcceptOnceItListens(first));
    QTRY_COMPARE(acceptedByB.size(), 1);
    // Accepting A's request must not reach the other caller as a second answer.
    QCOMPARE(rejectedByB.size(), 1);
}

void TestTwoDesks::aBurstOfRequestsOpensAtMostThreePrompts() {
    // The numbers below rest on this limit. Of 10 requests 3 open prompts and 7 are turned away;
    // if the limit changes, the expected counts and texts must change too.
    QCOMPARE(DesktopShell::kMaxOpenPrompts, 3);
    QSignalSpy rejected(&m_a->signaling, &SignalingService::onCallRejected);
    QSignalSpy calling(&m_a->signaling, &SignalingService::onCallingStatus);
    for (int call = 0; call < 10; ++call) {
        m_a->signaling.requestCall(QStringLiteral("Remote Desktop"), QStringLiteral("444555666"));
    }
    QTRY_COMPARE(rejected.size(), 7);
    // The requests that were turned away had a calling status first, so A sees 10 of these against
    // 7 rejections.
    QCOMPARE(calling.size(), 10);
    for (const QList<QVariant>& rejection : rejected) {
        // The shell's own refusal says "Busy", so a caller can tell it from a person's decline,
        // which carries another reason.
        QCOMPARE(rejection.at(0).value<CallRejected>().reason(), QStringLiteral("Busy"));
    }
    QCOMPARE(panelCount(*m_b->window), 3);
    // A rejected call must leave no session at the server; only the 3 calls with an open prompt
    // still count.
    QTRY_COMPARE(m_server->statistics().sessions, 3u);
    QCOMPARE(m_b->shell->state().declinedRequests, 7);

    // Only the top prompt carries the note.
    const auto* host = m_b->window->findChild<ModalHost*>();
    auto* top = qobject_cast<IncomingCallPrompt*>(host->topPanel());
    QVERIFY(top != nullptr);
    QCOMPARE(shownText(top, QStringLiteral("declinedNote")), QStringLiteral("7 more requests were declined"));
    QVERIFY(top->findChild<QWidget*>(QStringLiteral("declinedNote"))->isVisible());
    for (auto* prompt : m_b->window->findChildren<IncomingCallPrompt*>()) {
        if (prompt != top) {
            QVERIFY(!prompt->findChild<QWidget*>(QStringLiteral("declinedNote"))->isVisible());
        }
    }

    // Any prompt declines at once (its panel is gone when the click returns), and frees its place
    // for the next request. A person's decline keeps the usual reason.
    auto* lowest = m_b->window->findChildren<IncomingCallPrompt*>().first();
    // Makes sure that a covered prompt is the one answered. click() does not need the pointer to
    // reach the button, so it works beneath other panels.
    QVERIFY(lowest != top);
    button(lowest, "declineButton")->click();
    QCOMPARE(panelCount(*m_b->window), 2);
    QTRY_COMPARE(rejected.size(), 8);
    QCOMPARE(rejected.at(7).at(0).value<CallRejected>().reason(), QStringLiteral("Declined by remote user"));
    m_a->signaling.requestCall(QStringLiteral("SSH Terminal"), QStringLiteral("444555666"));
    QTRY_COMPARE(panelCount(*m_b->window), 3);
    auto* newest = qobject_cast<IncomingCallPrompt*>(host->topPanel());
    QCOMPARE(newest->call().protocol(), QStringLiteral("SSH Terminal"));
    // The note still says 7: the decline by hand raised the rejections to 8 but is not counted as
    // a request turned away. The note now shows on the new top prompt.
    QCOMPARE(shownText(newest, QStringLiteral("declinedNote")),
             QStringLiteral("7 more requests were declined"));

    // Once every prompt is answered the count starts again.
    while (auto* prompt = qobject_cast<IncomingCallPrompt*>(host->topPanel())) {
        // The loop relies on the prompt leaving the host within click(). No events are processed
        // here, so a prompt that closed later would stay on top and the loop would not end.
        button(prompt, "declineButton")->click();
    }
    QCOMPARE(m_b->shell->state().declinedRequests, 0);
    // The server must have let go of the old sessions before the next burst, so that the counts
    // below start from a settled state.
    QTRY_COMPARE(m_server->statistics().sessions, 0u);
    for (int call = 0; call < 4; ++call) {
        m_a->signaling.requestCall(QStringLiteral("Remote Desktop"), QStringLiteral("444555666"));
    }
    // The total is 7 from the first burst, 1 declined from below, 3 from the loop and 1 from this
    // burst, where 4 requests meet 3 free places: 12.
    QTRY_COMPARE(rejected.size(), 12);
    QCOMPARE(panelCount(*m_b->window), 3);
    QCOMPARE(shownText(host->topPanel(), QStringLiteral("declinedNote")),
             QStringLiteral("1 more request was declined"));
}

// Both spies sit at A and record what B sends back; they must still be empty at the end, since a
// call the caller has given up needs no answer.
void TestTwoDesks::cancelledRequestCannotBeAccepted() {
    QSignalSpy rejectedByB(&m_a->signaling, &SignalingService::onCallRejected);
    QSignalSpy endedByB(&m_a->signaling, &SignalingService::onCallEnded);
    m_a->shell->findChild<DesktopsSection*>()->handleConnect(QStringLiteral("444555666"));
    QTRY_VERIFY(topPanel(*m_b->window, "incomingCallPrompt"));
    QWidget* dialogA = topPanel(*m_a->window, "remoteSessionDialog");
    QTRY_VERIFY(shownText(dialogA, QStringLiteral("progressText")).startsWith(QStringLiteral("Ringing ")));

    // A gives up while it rings.
    button(dialogA, "endSessionButton")->click();
    QTRY_COMPARE(panelCount(*m_a->window), 0);

    // B's prompt stays, says so, and its Accept never listens again.
    QWidget* prompt = topPanel(*m_b->window, "incomingCallPrompt");
    QVERIFY(prompt);
    QTRY_COMPARE(shownText(prompt, QStringLiteral("callerLeftLine")),
                 QStringLiteral("The caller has cancelled this request."));
    // The wait is longer than the guard, so an Accept that still does nothing is held back by the
    // cancellation and not by the guard.
    QTest::qWait(IncomingCallPrompt::kAcceptGuardMs + 100);
    QTest::mouseClick(button(prompt, "acceptButton"), Qt::LeftButton);
    QCOMPARE(topPanel(*m_b->window, "incomingCallPrompt"), prompt);
    QVERIFY(!topPanel(*m_b->window, "remoteSessionDialog"));

    // Close sends nothing back.
    QCOMPARE(shownText(prompt, QStringLiteral("declineButton")), QStringLiteral("Close"));
    button(prompt, "declineButton")->click();
    QTRY_COMPARE(panelCount(*m_b->window), 0);
    // That nothing arrives cannot be polled for, so the test gives a stray answer 300 ms to cross
    // the loopback before it looks at the spies.
    QTest::qWait(300);
    QCOMPARE(rejectedByB.size(), 0);
    QCOMPARE(endedByB.size(), 0);
    QCOMPARE(m_server->statistics().sessions, 0u);
}

// The prompt has to outlive the lost connection, since Accept is pressed on it afterwards.
void TestTwoDesks::acceptWhileOfflineShowsTheOfflineError() {
    m_a->shell->findChild<DesktopsSection*>()->handleConnect(QStringLiteral("444555666"));
    QTRY_VERIFY(topPanel(*m_b->window, "incomingCallPrompt"));
    QWidget* prompt = topPanel(*m_b->window, "incomingCallPrompt");
    m_server->stop();
    // B's client must have noticed the loss first. Until then it counts as connected, and Accept
    // would take the ordinary path.
    QTRY_VERIFY(!m_b->signaling.isConnected());

    QVERIFY(pressAcceptOnceItListens(prompt));
    // The dialog is looked up without a wait, so it has to open within the click on Accept.
    QWidget* dialogB = topPanel(*m_b->window, "remoteSessionDialog");
    QVERIFY(dialogB);
    QCOMPARE(shownText(dialogB, QStringLiteral("errorText")),
             QStringLiteral("Cannot connect: Desktop is offline or disconnected from signaling server."));
    // These widgets exist in the dialog even now, so the test asks whether they are visible, not
    // whether they are there.
    QVERIFY(!dialogB->findChild<QWidget*>(QStringLiteral("liveTitle"))->isVisible());
    QVERIFY(!dialogB->findChild<QWidget*>(QStringLiteral("sessionClock"))->isVisible());
    QCOMPARE(shownText(dialogB, QStringLiteral("endSessionButton")), QStringLiteral("Cancel"));
}

void TestTwoDesks::strayKeysAcceptNothingUntilAcceptIsPressed_data() {
    // The column holds an int, and QFETCH must name the same type; the value is turned back into a
    // Qt::Key where the key is sent.
    QTest::addColumn<int>("key");
    QTest::newRow("Space") << int(Qt::Key_Space);
    QTest::newRow("Enter") << int(Qt::Key_Return);
}

void TestTwoDesks::strayKeysAcceptNothingUntilAcceptIsPressed() {
    QFETCH(int, key);

    // B is typing a Desk ID when A's request arrives.
    m_b->window->activateWindow();
    // Keys go to the active window, and there are two windows in this process, so B's must be
    // active before the focus can be relied on.
    QVERIFY(QTest::qWaitForWindowActive(m_b->window.get()));
    auto* field = m_b->shell->findChild<QLineEdit*>(QStringLiteral("targetField"));
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("777"));
    // Proves that typing does reach the field before the prompt appears; without this, the later
    // check that the key answers nothing could pass because no key arrived anywhere.
    QCOMPARE(field->text(), QStringLiteral("777"));
    QSignalSpy acceptedByB(&m_a->signaling, &SignalingService::onCallAccepted);
    m_a->shell->findChild<DesktopsSection*>()->handleConnect(QStringLiteral("444555666"));
    QTRY_VERIFY(topPanel(*m_b->window, "incomingCallPrompt"));
    QWidget* prompt = topPanel(*m_b->window, "incomingCallPrompt");

    // The next key meant for the field reaches the prompt, and answers nothing.
    QTest::keyClick(m_b->window->windowHandle(), Qt::Key(key));
    // The key is sent to the native window and takes the usual way to the focus widget. That is
    // the prompt itself and not its Accept button, so Space or Enter finds no button to press.
    QCOMPARE(QApplication::focusWidget(), prompt);
    QCOMPARE(topPanel(*m_b->window, "incomingCallPrompt"), prompt);
    QTest::qWait(300);
    QCOMPARE(acceptedByB.size(), 0);
    QWidget* dialogA = topPanel(*m_a->window, "remoteSessionDialog");
    // A still rings, so the key has not declined the call either.
    QVERIFY(shownText(dialogA, QStringLiteral("progressText")).startsWith(QStringLiteral("Ringing ")));

    // A deliberate Accept after the guard goes through.
    QVERIFY(pressAcceptOnceItListens(prompt));
    QTRY_COMPARE(acceptedByB.size(), 1);
    QTRY_COMPARE(shownText(dialogA, QStringLiteral("endSessionButton")), QStringLiteral("End Session"));
    QVERIFY(topPanel(*m_b->window, "remoteSessionDialog"));
}

void TestTwoDesks::shortenRingTimeout() {
    // Starts from the fixture's own options, so that only the ring time-out differs from the
    // server the other tests use.
    kelvor::signal::ServerOptions options = test::SignalServerFixture::defaultOptions();
    options.router.ringTimeout = std::chrono::seconds(2);
    QVERIFY2(m_server->restart(options), qPrintable(m_server->errorString()));
    // Right after the restart the clients may still report their old connections. Without first
    // seeing one of them drop, the next wait could pass at once and the test would go on with
    // desks not yet registered.
    QTRY_VERIFY(!m_a->signaling.isConnected() || !m_b->signaling.isConnected());
    QTRY_VERIFY(m_a->signaling.isConnected() && m_b->signaling.isConnected());
}

// A holds two calls at once: its own to C, which rings until the server gives up, and one from B,
// which it accepts. Both dialogs are in A's window, and the end of one session must not touch the
// other.
void TestTwoDesks::anotherCallsRingTimeOutLeavesTheLiveSessionAlone() {
    shortenRingTimeout();
    // C: registered, never answers.
    SignalingService silent{SignalingTiming{}};
    silent.setLogSink([](const QString&) {});
    silent.configure(QStringLiteral("777888999"), QStringLiteral("127.0.0.1"), m_server->port());
    silent.connect();
    QTRY_VERIFY(silent.isConnected());

    m_a->shell->findChild<DesktopsSection*>()->handleConnect(QStringLiteral("777888999"));
    QTRY_VERIFY(topPanel(*m_a->window, "remoteSessionDialog"));
    QWidget* towardsC = topPanel(*m_a->window, "remoteSessionDialog");
    QTRY_VERIFY(shownText(towardsC, QStringLiteral("progressText")).startsWith(QStringLiteral("Ringing ")));

    // Meanwhile B calls A, and A accepts a moment after the prompt appears, as a person would.
    m_b->signaling.requestCall(QStringLiteral("Remote Desktop"), QStringLiteral("111222333"));
    QTRY_VERIFY(topPanel(*m_a->window, "incomingCallPrompt"));
    // The wait must outlast the prompt's guard, as click() does nothing on a disabled button, and
    // must stay well below the 2 s after which the server ends a ringing call.
    QTest::qWait(700);
    topPanel(*m_a->window, "incomingCallPrompt")
        ->findChild<QAbstractButton*>(QStringLiteral("acceptButton"))
        ->click();
    // A null also differs from towardsC and would end this wait, so the dialog fetched next is
    // checked on its own.
    QTRY_VERIFY(topPanel(*m_a->window, "remoteSessionDialog") != towardsC);
    QWidget* host = topPanel(*m_a->window, "remoteSessionDialog");
    QVERIFY(host);

    // Past the 2 s: the call to C has ended with the server's text, the live session has not.
    QTRY_COMPARE_WITH_TIMEOUT(shownText(towardsC, QStringLiteral("errorText")),
                              QStringLiteral("No answer from desk 777888999."), 5000);
    QCOMPARE(shownText(host, QStringLiteral("errorText")), QString());
    QCOMPARE(shownText(host, QStringLiteral("endSessionButton")), QStringLiteral("End Session"));
    // What the clock shows by now depends on how long the waits above took, so the test compares
    // it with itself: a changed text means that it still counts.
    const QString clockAtTimeOut = shownText(host, QStringLiteral("sessionClock"));
    QTRY_VERIFY_WITH_TIMEOUT(shownText(host, QStringLiteral("sessionClock")) != clockAtTimeOut, 3000);
    QCOMPARE(qobject_cast<RemoteSessionDialog*>(host)->state().view(), SessionView::Live);
    QCOMPARE(topPanel(*m_a->window, "remoteSessionDialog"), host);
}

void TestTwoDesks::acceptingARequestTheServerTimedOutEndsTheSession() {
    shortenRingTimeout();
    QSignalSpy incoming(&m_b->signaling, &SignalingService::onIncomingCall);
    QSignalSpy ended(&m_b->signaling, &SignalingService::onCallEnded);
    m_a->shell->findChild<DesktopsSection*>()->handleConnect(QStringLiteral("444555666"));
    // The session ID is taken from the signal's IncomingCall because the late accept below has to
    // name the very session the server has dropped.
    QTRY_COMPARE(incoming.size(), 1);
    const QString sessionId = incoming.at(0).at(0).value<IncomingCall>().sessionId();
    QWidget* dialogA = topPanel(*m_a->window, "remoteSessionDialog");
    QVERIFY(dialogA);
    QTRY_COMPARE_WITH_TIMEOUT(shownText(dialogA, QStringLiteral("errorText")),
                              QStringLiteral("No answer from desk 444555666."), 5000);
    // This first end is the ring time-out, told to B as the called side.
    QTRY_COMPARE(ended.size(), 1);

    // B answers as if it had missed that hang-up (it was reconnecting, say): it accepts and
    // opens its host dialog, as the prompt's Accept does.
    m_b->signaling.acceptCall(sessionId);
    // The test runs no event loop between acceptCall() and this line, so the server's answer
    // cannot be handled before the dialog is being opened. The QPointer turns null if the dialog
    // is deleted while the test waits.
    QPointer<RemoteSessionDialog> dialogB =
        RemoteSessionDialog::open(m_b->window.get(),
                                  RemoteSessionInputs{.target = QStringLiteral("Desk A"),
                                                      .ip = QStringLiteral("111222333"),
                                                      .protocol = QStringLiteral("Remote Desktop"),
                                                      .sessionId = sessionId,
                                                      .isHost = true,
                                                      .isIncoming = true},
                                  m_b->signaling);
    // The second end is the server's reply to an accept for a session it no longer has; it carries
    // the same session ID as the first.
    QTRY_COMPARE(ended.size(), 2);
    QCOMPARE(ended.at(1).at(0).toString(), sessionId);
    QTRY_COMPARE(shownText(dialogB, QStringLiteral("errorText")),
                 QStringLiteral("Session ended by remote device."));
    QCOMPARE(shownText(dialogB, QStringLiteral("endSessionButton")), QStringLiteral("Cancel"));
}

// A raw peer plays the server and refuses the ID before it has ever confirmed it. In that case the
// desk gives the ID up, whereas after a registration it keeps it, as the next test shows.
void TestTwoDesks::anIdOwnedByAnotherDeviceIsDrawnAnewAndShown() {
    test::RawWebSocketPeer peer;
    peer.setGreeting(
        {QByteArray::fromStdString(protocol::encode(protocol::Challenge{protocol::randomNonce()}))});
    Desk desk(QStringLiteral("824631908"), peer.port());
    QVERIFY(desk.show());
    QCOMPARE(shownText(desk.shell, QStringLiteral("deskIdLabel")), QStringLiteral("824 631 908"));
    // Settings is made when first asked for; once made, it follows the identity.
    desk.shell->section(DesktopShell::kSettingsIndex);
    QCOMPARE(shownText(desk.shell, QStringLiteral("settingsDeskId")), QStringLiteral("824 631 908"));

    // The desk's one message is its answer to the challenge. Closing before it has arrived would
    // test a connection that broke early, not a refused ID.
    QTRY_COMPARE(peer.texts().size(), 1);
    // 1008 is the WebSocket close code for a policy violation; the reason text says which one.
    peer.closeNewest(1008, "desk id owned by another device");
    QTRY_VERIFY(desk.identity.deskId() != QStringLiteral("824631908"));
    // The new ID is random, so the expected text is built from it: nine digits in three groups
    // with a blank between them make 9 + 2 = 11 characters.
    const QString shown =
        QString::fromStdString(protocol::DeskId(desk.identity.deskId().toStdString()).grouped());
    QCOMPARE(shown.size(), 11);
    QTRY_COMPARE(shownText(desk.shell, QStringLiteral("deskIdLabel")), shown);
    QTRY_COMPARE(shownText(desk.shell, QStringLiteral("settingsDeskId")), shown);
}

// The attack: a rogue server, or anyone on the path of a plain connection, answers every
// connection with "owned by another device". The desk keeps the ID it registered with that server,
// says so on its status line and tries again as usual.
void TestTwoDesks::aServerThatTookTheProofCannotTakeTheIdBack() {
    const QByteArray challenge =
        QByteArray::fromStdString(protocol::encode(protocol::Challenge{protocol::randomNonce()}));
    test::RawWebSocketPeer peer;
    // The peer confirms the registration right behind the challenge without looking at the proof;
    // that is enough for the desk to treat the ID as registered there.
    peer.setGreeting({challenge, R"({"type":"registered","deskId":"824631908","totalOnline":1})"});
    Desk desk(QStringLiteral("824631908"), peer.port());
    QVERIFY(desk.show());
    QTRY_COMPARE(desk.statusText(), QStringLiteral("Ready to connect"));

    // From the next connection on, the peer sends only the challenge, so no new registration can
    // clear the warning during the rounds.
    peer.setGreeting({challenge});
    constexpr int kRounds = 2;
    // Each wait with this limit, 6000 ms in all, has to cover the desk's pause before it dials
    // again.
    constexpr int kRetryWithinMs = 4000 + 2000;
    for (int round = 1; round <= kRounds; ++round) {
        // Each connection brings one proof, so the number of texts equals the round. Round 1
        // closes the connection that was registered, round 2 the one the desk opened after that.
        QTRY_COMPARE_WITH_TIMEOUT(peer.texts().size(), round, kRetryWithinMs);
        peer.closeNewest(1008, "desk id owned by another device");
        QTRY_COMPARE(desk.statusText(), QStringLiteral("Desk ID claimed elsewhere"));
        QCOMPARE(desk.identity.deskId(), QStringLiteral("824631908"));
        QCOMPARE(shownText(desk.shell, QStringLiteral("deskIdLabel")), QStringLiteral("824 631 908"));
    }
    // Two closed connections and the retry after the second make 3 requests, which shows that the
    // desk goes on trying after a repeated refusal.
    QTRY_COMPARE_WITH_TIMEOUT(peer.requestTargets().size(), kRounds + 1, kRetryWithinMs);
    for (const QString& target : peer.requestTargets()) {
        // The ID stands in the address of each request, so a desk that had quietly changed to
        // another one would show here.
        QVERIFY2(target.startsWith("/desktop?deskId=824631908&"), qPrintable(target));
    }
    QCOMPARE(desk.shell->findChild<ConnectionStatusLine*>()->accessibleName(),
             QStringLiteral("Desk ID claimed elsewhere"));
    // Read whole in the navigation column.
    QVERIFY(!desk.shell->findChild<ElidedLabel*>(QStringLiteral("connectionStatusText"))->isElided());

    // An ordinary close keeps the warning; only a registration clears it.
    peer.setGreeting({challenge, R"({"type":"registered","deskId":"824631908","totalOnline":1})"});
    // The third proof belongs to the connection opened after the last round. It must be in before
    // closeNewest(), so that the close meets this connection.
    QTRY_COMPARE(peer.texts().size(), kRounds + 1);
    // 1001 is the close code for an endpoint going away and says nothing about the ID. The
    // connection after it gets the greeting with the registration.
    peer.closeNewest(1001);
    QTRY_COMPARE(desk.statusText(), QStringLiteral("Desk ID claimed elsewhere"));
    QTRY_COMPARE_WITH_TIMEOUT(desk.statusText(), QStringLiteral("Ready to connect"), kRetryWithinMs);
    QCOMPARE(desk.identity.deskId(), QStringLiteral("824631908"));
}

// A caller's texts reach the screen and the log; neither shows a name of blanks as nothing, and
// no caller can start a log line of its own or steer a terminal.
void TestTwoDesks::whatACallerSendsIsShownAndLoggedSafely() {
    DesktopShell& shell = *m_b->shell;
    // The prompt is raised straight on the shell, without a server, so the caller's text arrives
    // exactly as written here.
    shell.showIncomingCallPrompt(IncomingCall(QStringLiteral("s-0"), QStringLiteral("111222333"),
                                              QStringLiteral(" \u3164\u2800 "),
                                              QStringLiteral("Remote Desktop")));
    // U+3164 and U+2800 are drawn as blanks, but Unicode does not class them as white space, so
    // trimming alone would leave a name that looks empty.
    QCOMPARE(shownText(topPanel(*m_b->window, "incomingCallPrompt"), QStringLiteral("callerName")),
             QStringLiteral("Remote Device"));
    // Starts at 1 because one prompt is already open. With a limit of 3 this adds s-1 and s-2, and
    // the next request is turned away and logged.
    for (int call = 1; call < DesktopShell::kMaxOpenPrompts; ++call) {
        shell.showIncomingCallPrompt(IncomingCall(QStringLiteral("s-%1").arg(call),
                                                  QStringLiteral("111222333"), QStringLiteral("Lab"),
                                                  QStringLiteral("Remote Desktop")));
    }
#ifdef Q_OS_UNIX
    // The capture starts only when the places are full, so the refusal below is the one event
    // whose output it should hold.
    CapturedOutput output;
    shell.showIncomingCallPrompt(IncomingCall(
        QStringLiteral("s-forged"), QStringLiteral("1\r\n[Signal] Registered deskId=2\x1b[2J\u202E"),
        QStringLiteral("Lab"), QStringLiteral("Remote Desktop")));
    // The line break, the escape character and the direction override U+202E come out as visible
    // escapes, and the only real line break is the last byte. Comparing the whole output also
    // shows that no second line was written.
    QCOMPARE(output.text(),
             QByteArray("[Shell] Declined a request from 1\\r\\n[Signal] Registered deskId=2\\x1B[2J\\u202E: "
                        "3 prompts are open\n"));
#endif
}

// A rogue server that a desk was pointed at connects to the real one under the desk's ID, passes the
// real server's challenge on to the desk and the desk's answer back. The desk signed for the server
// it dialled, which listens on another port: the real server refuses the proof and binds nothing.
void TestTwoDesks::aProofRelayedByAnotherServerBindsNothing() {
    test::RawWebSocketPeer rogue;
    Desk victim(QStringLiteral("824631908"), rogue.port());
    QVERIFY(victim.show());
    // The peer has no greeting, so the victim connects and then waits for a challenge, which the
    // test supplies once it has one from the real server.
    QTRY_COMPARE(rogue.requestTargets().size(), 1);

    QWebSocket relay;
    QStringList fromServer;
    QObject::connect(&relay, &QWebSocket::textMessageReceived,
                     [&fromServer](const QString& text) { fromServer.append(text); });
    // The relay asks for the victim's ID, so the challenge it gets is one for that very ID.
    relay.open(m_server->deskUrl(QStringLiteral("824631908")));
    QTRY_COMPARE(fromServer.size(), 1);
    // The challenge and the answer are passed on unchanged, so the refusal cannot come from
    // damaged messages.
    rogue.sendText({fromServer.first().toUtf8()});
    QTRY_COMPARE(rogue.texts().size(), 1);
    relay.sendTextMessage(QString::fromUtf8(rogue.texts().first()));

    QTRY_COMPARE(relay.state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(relay.closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);
    QCOMPARE(relay.closeReason(), QStringLiteral("proof for another server"));
    // The challenge remains the only message from the server: the refusal comes as a close and no
    // registration was sent before it.
    QCOMPARE(fromServer.size(), 1);
    // The two are A and B from init(); neither the relay nor the victim is counted.
    QCOMPARE(m_server->statistics().desksOnline, std::size_t{2});
    // The ID is still free: the first key to prove it here takes it.
    SignalingService claimant{SignalingTiming{}};
    claimant.setLogSink([](const QString&) {});
    // A newly made key, different from the victim's. Had the relayed proof tied the ID to the
    // victim's key, this client would be refused and never become connected.
    claimant.setDeskKey(*protocol::DeskKey::generate());
    claimant.configure(QStringLiteral("824631908"), QStringLiteral("127.0.0.1"), m_server->port());
    claimant.connect();
    QTRY_VERIFY(claimant.isConnected());
}

// The macro supplies main() with a QApplication, which the windows need. The class with Q_OBJECT
// is defined in this source, so its generated moc code has to be included after it.
QTEST_MAIN(TestTwoDesks)
#include "test_two_desks.moc"
