/*
 * Feeds hand-built events into RemoteSessionState and checks the returned effect, the view, the
 * texts, the elapsed count and the session id. A state starts from outgoing() for the calling side
 * or incoming() for the called side, and gets Opened before other events; liveOutgoing() carries
 * the calling side on to an accepted call. The table tests choose their event by an index into a
 * local array, so the numbers in the data rows and the order of that array must change together.
 * Seconds pass by sending TimerTicked, not by waiting.
 */
#include "services/remote_session_state.h"

#include <QTest>

using kelvor::RemoteSessionInputs;
using kelvor::RemoteSessionState;
using kelvor::SessionView;
using Effect = RemoteSessionState::Effect;

// Lets QTest carry a SessionView through addColumn and QFETCH, which store values in a QVariant.
// The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(kelvor::SessionView)

namespace {

// The fields are filled by position. The calling side has no session id yet, and the spaces in the
// Desk ID turn up unchanged in the dialing text.
RemoteSessionInputs outgoing() {
    return {QStringLiteral("Desk 824 631 908"),
            QStringLiteral("824 631 908"),
            QStringLiteral("Remote Desktop"),
            std::nullopt,
            false,
            false};
}

// Here the session id is known from the start and both flags are true, so Opened can lead straight
// to the live view without a call request.
RemoteSessionInputs incoming() {
    return {QStringLiteral("Alice-PC"),
            QStringLiteral("111222333"),
            QStringLiteral("Remote Desktop"),
            QStringLiteral("s-1"),
            true,
            true};
}

// A dialog placed, rung and accepted, as it stands during a live outgoing session.
RemoteSessionState liveOutgoing() {
    RemoteSessionState state(outgoing());
    state.handle(RemoteSessionState::Opened{true});
    // This event gives the state its session id, s-9. The accept that follows names the same id;
    // one that named another session would be ignored.
    state.handle(kelvor::CallingStatus{"s-9", "824631908", "Bob-PC"});
    state.handle(kelvor::CallAccepted{QStringLiteral("s-9")});
    return state;
}

}  // namespace

class TestRemoteSessionState : public QObject {
    Q_OBJECT

private slots:
    void formatDuration_data();
    void formatDuration();
    void openingPlacesCallOnlyWhenConnected();
    void calledSideOpensLive();
    void callIsFollowedToLiveAndCounts();
    void eventsTable_data();
    void eventsTable();
    void eventsForAnotherSessionAreIgnored_data();
    void eventsForAnotherSessionAreIgnored();
    void refusalWithoutSessionReachesADialogStillDialling();
    void endingRemembersTheKnownSession();
};

void TestRemoteSessionState::formatDuration_data() {
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("text");
    // Minutes are not folded into hours: 3600 s is 60 minutes and gives "60:00", and 6000 / 60 =
    // 100 widens the minutes to three digits.
    QTest::newRow("zero") << 0 << "00:00";
    QTest::newRow("59") << 59 << "00:59";
    QTest::newRow("61") << 61 << "01:01";
    QTest::newRow("hour") << 3600 << "60:00";
    QTest::newRow("three digits") << 6000 << "100:00";
}

void TestRemoteSessionState::formatDuration() {
    QFETCH(int, seconds);
    QFETCH(QString, text);
    QCOMPARE(kelvor::formatDuration(seconds), text);
}

void TestRemoteSessionState::openingPlacesCallOnlyWhenConnected() {
    RemoteSessionState connected(outgoing());
    // The state places no call itself. It returns RequestCall and leaves the sending to its owner,
    // so the effect is checked along with the view.
    QCOMPARE(connected.handle(RemoteSessionState::Opened{true}), Effect::RequestCall);
    QCOMPARE(connected.view(), SessionView::Waiting);
    QCOMPARE(connected.progressText(), QStringLiteral("Dialing Desk 824 631 908 (824 631 908)..."));

    // Offline, the same event asks for nothing and goes to the error view, with no session id
    // because no call was placed.
    RemoteSessionState offline(outgoing());
    QCOMPARE(offline.handle(RemoteSessionState::Opened{false}), Effect::None);
    QCOMPARE(offline.view(), SessionView::Error);
    QCOMPARE(*offline.errorText(),
             QStringLiteral("Cannot connect: Desktop is offline or disconnected from signaling server."));
    QVERIFY(!offline.sessionId());
}

void TestRemoteSessionState::calledSideOpensLive() {
    RemoteSessionState state(incoming());
    // With the session already agreed, opening returns StartTimer where the calling side gets
    // RequestCall.
    QCOMPARE(state.handle(RemoteSessionState::Opened{true}), Effect::StartTimer);
    QCOMPARE(state.view(), SessionView::Live);
    QCOMPARE(state.sessionId(), std::optional<QString>(QStringLiteral("s-1")));

    // Accepted while offline: the acceptance never left, so there is no session to show as live.
    RemoteSessionState offline(incoming());
    QCOMPARE(offline.handle(RemoteSessionState::Opened{false}), Effect::None);
    QCOMPARE(offline.view(), SessionView::Error);
    QVERIFY(!offline.isConnected());
    QCOMPARE(*offline.errorText(),
             QStringLiteral("Cannot connect: Desktop is offline or disconnected from signaling server."));
    // The failed opening does not wipe the id that came with the inputs.
    QCOMPARE(offline.sessionId(), std::optional<QString>(QStringLiteral("s-1")));
}

void TestRemoteSessionState::callIsFollowedToLiveAndCounts() {
    RemoteSessionState state(outgoing());
    state.handle(RemoteSessionState::Opened{true});
    // A tick before the accept must not count, or the ringing time would be added to the call's
    // duration.
    state.handle(RemoteSessionState::TimerTicked{});
    QCOMPARE(state.elapsedSeconds(), 0);  // not live yet

    // The name and ID in the ringing text come from this event and replace the ones the dialog was
    // opened with.
    state.handle(kelvor::CallingStatus{"s-9", "824631908", "Remote Device"});
    QCOMPARE(state.progressText(),
             QStringLiteral("Ringing Remote Device (824631908)...\nWaiting for remote user to accept."));
    QCOMPARE(state.sessionId(), std::optional<QString>(QStringLiteral("s-9")));

    QCOMPARE(state.handle(kelvor::CallAccepted{QStringLiteral("s-9")}), Effect::StartTimer);
    QCOMPARE(state.view(), SessionView::Live);
    // Sixty ticks make 60 seconds, shown as "01:00". The tick sent while dialling would have made
    // it "01:01".
    for (int i = 0; i < 60; ++i) {
        state.handle(RemoteSessionState::TimerTicked{});
    }
    QCOMPARE(kelvor::formatDuration(state.elapsedSeconds()), QStringLiteral("01:00"));
}

// What each event does to a live outgoing session.
void TestRemoteSessionState::eventsTable_data() {
    // Index into the events array of eventsTable: 0 is CallRejected, 1 is CallError, 2 is
    // CallEnded.
    QTest::addColumn<int>("eventKind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("sessionId");
    QTest::addColumn<SessionView>("view");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QString>("error");

    QTest::newRow("rejected keeps the clock")
        << 0 << "Declined by remote user"
        << "s-9" << SessionView::Error << true
        << "Call was declined by remote device: Declined by remote user";
    // An empty session id counts as meant for the current session, unlike an id that names another
    // one.
    QTest::newRow("rejected without id")
        << 0 << "Busy"
        << "" << SessionView::Error << true << "Call was declined by remote device: Busy";
    QTest::newRow("error keeps the clock")
        << 1 << "No answer from desk 824631908."
        << "s-9" << SessionView::Error << true << "No answer from desk 824631908.";
    QTest::newRow("error without id") << 1 << "Call error occurred"
                                      << "" << SessionView::Error << true << "Call error occurred";
    // CallEnded is the kind that clears the connected flag; a rejection or an error shows its text
    // and leaves the flag set. The text column is not used for this kind.
    QTest::newRow("hangup stops it") << 2 << ""
                                     << "s-9" << SessionView::Error << false
                                     << "Session ended by remote device.";
    QTest::newRow("peer left without id")
        << 2 << ""
        << "" << SessionView::Error << false << "Session ended by remote device.";
}

void TestRemoteSessionState::eventsTable() {
    QFETCH(int, eventKind);
    QFETCH(QString, text);
    QFETCH(QString, sessionId);
    QFETCH(SessionView, view);
    QFETCH(bool, connected);
    QFETCH(QString, error);

    RemoteSessionState state = liveOutgoing();
    // The three events are built for each row from the same text and id, and the row's index picks
    // the one to send.
    const RemoteSessionState::Event events[] = {kelvor::CallRejected{text, sessionId},
                                                kelvor::CallError{text, sessionId},
                                                kelvor::CallEnded{sessionId}};
    state.handle(events[eventKind]);
    QCOMPARE(state.view(), view);
    QCOMPARE(state.isConnected(), connected);
    QCOMPARE(*state.errorText(), error);

    // An accept after an error goes back to live without resetting the count.
    state.handle(RemoteSessionState::TimerTicked{});
    // Whether the tick counted depends on the row, so the number is read here, and the accept must
    // then leave it as it is.
    const int counted = state.elapsedSeconds();
    state.handle(kelvor::CallAccepted{QStringLiteral("s-9")});
    QCOMPARE(state.view(), SessionView::Live);
    QCOMPARE(state.elapsedSeconds(), counted);
}

void TestRemoteSessionState::eventsForAnotherSessionAreIgnored_data() {
    // Index into the events array of the test below, which has its own order: 0 is CallEnded here,
    // not CallRejected.
    QTest::addColumn<int>("eventKind");
    QTest::newRow("hangup") << 0;
    QTest::newRow("calling") << 1;
    QTest::newRow("accepted") << 2;
    QTest::newRow("rejected") << 3;
    QTest::newRow("error, such as another call's ring time-out") << 4;
}

void TestRemoteSessionState::eventsForAnotherSessionAreIgnored() {
    QFETCH(int, eventKind);
    RemoteSessionState state(incoming());
    state.handle(RemoteSessionState::Opened{true});
    const RemoteSessionState::Event events[] = {
        kelvor::CallEnded{QStringLiteral("other")}, kelvor::CallingStatus{"other", "1", "x"},
        kelvor::CallAccepted{QStringLiteral("other")},
        kelvor::CallRejected{QStringLiteral("Busy"), QStringLiteral("other")},
        kelvor::CallError{QStringLiteral("No answer from desk 333."), QStringLiteral("other")}};
    // The state holds s-1 and the event names "other", so nothing may change. A "calling" event
    // let through would also replace the session id, which the last check would show.
    state.handle(events[eventKind]);
    QCOMPARE(state.view(), SessionView::Live);
    QVERIFY(!state.errorText());
    QCOMPARE(state.sessionId(), std::optional<QString>(QStringLiteral("s-1")));
}

void TestRemoteSessionState::refusalWithoutSessionReachesADialogStillDialling() {
    // The server refuses a call request (offline or unknown target) before any session exists.
    RemoteSessionState state(outgoing());
    state.handle(RemoteSessionState::Opened{true});
    // The empty braces are an empty session id. A dialog still dialling has no id to compare with,
    // so an error without one has to reach it.
    state.handle(kelvor::CallError{QStringLiteral("Desk 824631908 is not online."), {}});
    QCOMPARE(state.view(), SessionView::Error);
    QCOMPARE(*state.errorText(), QStringLiteral("Desk 824631908 is not online."));
}

void TestRemoteSessionState::endingRemembersTheKnownSession() {
    // Cancel before "calling" knows no session and so hangs up nothing.
    RemoteSessionState dialling(outgoing());
    dialling.handle(RemoteSessionState::Opened{true});
    QVERIFY(!dialling.sessionId());

    // After the other side hung up, Cancel still names the session.
    RemoteSessionState ended = liveOutgoing();
    // The id outlives the end of the session, so code that reads sessionId() afterwards still gets
    // s-9.
    ended.handle(kelvor::CallEnded{QStringLiteral("s-9")});
    QCOMPARE(ended.sessionId(), std::optional<QString>(QStringLiteral("s-9")));
}

// Runs the tests under a QCoreApplication, so no display is needed. The .moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestRemoteSessionState)
#include "test_remote_session_state.moc"
