#include "services/call_registry.h"
#include "services/signaling_service.h"
#include "support/signal_server_fixture.h"
#include "support/test_environment.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

using kelvor::CallRegistry;
using kelvor::CallSession;
using kelvor::IncomingCall;
using kelvor::RemoteSessionInputs;
using kelvor::SessionView;
using kelvor::SignalingService;

namespace {

// A desk on the test's server, with its own client.
struct Desk {
    Desk(const QString& deskId, quint16 port) {
        service.setLogSink([](const QString&) {});
        service.configure(deskId, QStringLiteral("127.0.0.1"), port);
        service.connect();
    }

    SignalingService service;
    QSignalSpy incoming{&service, &SignalingService::onIncomingCall};
    // Hang-ups of the other side.
    QSignalSpy ended{&service, &SignalingService::onCallEnded};
};

// As the Connect screen places a call.
RemoteSessionInputs callTo(const QString& deskId) {
    return {.target = QStringLiteral("Desk ") + deskId,
            .ip = deskId,
            .protocol = QStringLiteral("Remote Desktop"),
            .sessionId = std::nullopt,
            .isHost = false,
            .isIncoming = false};
}

QString errorOf(const CallSession& session) {
    return session.state().errorText().value_or(QString());
}

// A peer that starts and then hears nothing, as one whose other party never answers.
class SilentPeer : public kelvor::media::Peer {
public:
    bool start() override { return true; }
    bool setRemoteDescription(const std::string&, const std::string&) override { return true; }
    bool addRemoteCandidate(int, const std::string&) override { return true; }
    int droppedMessages() const override { return 0; }
    bool readLatestFrame(kelvor::media::FrameReader&) override { return false; }
    std::uint64_t framesDecoded() const override { return 0; }
};

}  // namespace

class TestCallRegistry : public QObject {
    Q_OBJECT

private slots:
    // Two calls placed and one received, their events interleaved on a real server: each session
    // takes only its own, one naming no session reaches the open calls and not the request, and a
    // session leaves the registry when it is ended or let go.
    void routesConcurrentSessionsByTheirIds() {
        kelvor::test::TemporaryAppData appData;
        kelvor::test::SignalServerFixture server;
        Desk me(QStringLiteral("111111111"), server.port());
        Desk bob(QStringLiteral("222222222"), server.port());
        Desk carol(QStringLiteral("333333333"), server.port());
        QTRY_COMPARE(server.statistics().desksOnline, 3u);
        QTRY_VERIFY(me.service.isConnected() && bob.service.isConnected() && carol.service.isConnected());
        CallRegistry registry(me.service);

        // Each call is rung before the next is placed, so each "calling" names its own.
        std::shared_ptr<CallSession> toBob = registry.startSession(callTo(QStringLiteral("222222222")));
        toBob->open();
        QTRY_COMPARE(bob.incoming.size(), 1);
        const QString bobSession = bob.incoming.at(0).at(0).value<IncomingCall>().sessionId();
        QTRY_COMPARE(toBob->state().sessionId(), std::optional(bobSession));
        std::shared_ptr<CallSession> toCarol = registry.startSession(callTo(QStringLiteral("333333333")));
        toCarol->open();
        QTRY_COMPARE(carol.incoming.size(), 1);
        const QString carolSession = carol.incoming.at(0).at(0).value<IncomingCall>().sessionId();
        QTRY_COMPARE(toCarol->state().sessionId(), std::optional(carolSession));
        QVERIFY(carolSession != bobSession);
        QCOMPARE(toBob->state().sessionId(), std::optional(bobSession));

        // Meanwhile Bob asks for this desk.
        bob.service.requestCall(QStringLiteral("SSH Terminal"), QStringLiteral("111111111"));
        QTRY_COMPARE(me.incoming.size(), 1);
        std::shared_ptr<CallSession> fromBob = registry.ring(me.incoming.at(0).at(0).value<IncomingCall>());
        QCOMPARE(registry.count(), 3);
        QSignalSpy requestChanged(fromBob.get(), &CallSession::changed);

        bob.service.acceptCall(bobSession);
        QTRY_COMPARE(toBob->state().view(), SessionView::Live);
        QCOMPARE(toCarol->state().view(), SessionView::Waiting);
        carol.service.rejectCall(carolSession);
        QTRY_COMPARE(errorOf(*toCarol),
                     QStringLiteral("Call was declined by remote device: Declined by remote user"));
        QVERIFY(!toCarol->state().isConnected());
        QCOMPARE(toBob->state().view(), SessionView::Live);

        // The server's refusal of a call request names no session.
        me.service.requestCall(QStringLiteral("Remote Desktop"), QStringLiteral("999999999"));
        QTRY_COMPARE(errorOf(*toBob), QStringLiteral("Desk 999999999 is not online."));
        QCOMPARE(errorOf(*toCarol), QStringLiteral("Desk 999999999 is not online."));
        QVERIFY(toBob->state().isConnected());

        // Bob hangs up the call he took, then gives up his own request: each hears only its own.
        bob.service.hangup(bobSession);
        QTRY_COMPARE(errorOf(*toBob), QStringLiteral("Session ended by remote device."));
        QVERIFY(!toBob->state().isConnected());
        QCOMPARE(errorOf(*toCarol), QStringLiteral("Desk 999999999 is not online."));
        QCOMPARE(requestChanged.size(), 0);
        bob.service.hangup(fromBob->request()->call.sessionId());
        QTRY_VERIFY(fromBob->request()->hasCallerLeft);
        QCOMPARE(errorOf(*toBob), QStringLiteral("Session ended by remote device."));
        QCOMPARE(errorOf(*toCarol), QStringLiteral("Desk 999999999 is not online."));

        // Ended here, a session leaves at once and hears nothing more: an acceptance would revive it.
        toBob->end();
        QCOMPARE(toBob->phase(), CallSession::Phase::Finished);
        QCOMPARE(registry.count(), 2);
        emit me.service.onCallAccepted(kelvor::CallAccepted(bobSession));
        QCoreApplication::sendPostedEvents();
        QVERIFY(!toBob->state().isConnected());

        // An event reaches the sessions that listened when it was published, not a later one.
        emit me.service.onCallEnded(QStringLiteral("s-late"));
        std::shared_ptr<CallSession> late = registry.ring(IncomingCall(
            QStringLiteral("s-late"), QStringLiteral("444444444"), {}, QStringLiteral("SSH Terminal")));
        QCoreApplication::sendPostedEvents();
        QVERIFY(!late->request()->hasCallerLeft);

        fromBob->decline();
        late->decline();
        QCOMPARE(registry.count(), 1);
        // One let go without being ended leaves too, as when its dialog goes down with the window.
        toCarol.reset();
        QCOMPARE(registry.count(), 0);
    }

    // Only a "Remote Desktop" call warms the media up and, once live, carries media in the role of
    // its side; when the host's cannot start, both sides end with a message rather than show a
    // session that carries nothing.
    void mediaFollowsTheLiveRemoteDesktopSession() {
        kelvor::test::TemporaryAppData appData;
        kelvor::test::SignalServerFixture server;
        Desk me(QStringLiteral("111111111"), server.port());
        Desk bob(QStringLiteral("222222222"), server.port());
        QTRY_VERIFY(me.service.isConnected() && bob.service.isConnected());
        CallRegistry mine(me.service);
        CallRegistry bobs(bob.service);
        QList<kelvor::media::Role> made;
        int warmUps = 0;
        mine.setLiveMedia(
            [&](const kelvor::media::PeerOptions& options, kelvor::media::PeerListener&, QString*) {
                made.append(options.role);
                return std::make_unique<SilentPeer>();
            },
            [&] { ++warmUps; });
        bobs.setLiveMedia(
            [&](const kelvor::media::PeerOptions& options, kelvor::media::PeerListener&, QString*) {
                made.append(options.role);
                return std::unique_ptr<kelvor::media::Peer>();
            },
            [&] { ++warmUps; });

        RemoteSessionInputs terminal = callTo(QStringLiteral("222222222"));
        terminal.protocol = QStringLiteral("SSH Terminal");
        std::shared_ptr<CallSession> toBob = mine.startSession(terminal);
        toBob->open();
        QTRY_COMPARE(bob.incoming.size(), 1);
        std::shared_ptr<CallSession> atBob = bobs.ring(bob.incoming.at(0).at(0).value<IncomingCall>());
        QVERIFY(atBob->accept());
        atBob->open();
        QTRY_COMPARE(toBob->state().view(), SessionView::Live);
        QCOMPARE(atBob->state().view(), SessionView::Live);
        QCoreApplication::processEvents();
        QVERIFY(made.isEmpty());
        QCOMPARE(warmUps, 0);
        QCOMPARE(toBob->media(), nullptr);
        toBob->end();
        atBob->close();

        std::shared_ptr<CallSession> screen = mine.startSession(callTo(QStringLiteral("222222222")));
        screen->open();
        QTRY_COMPARE(bob.incoming.size(), 2);
        std::shared_ptr<CallSession> hosted = bobs.ring(bob.incoming.at(1).at(0).value<IncomingCall>());
        // Placed and rung: each side starts its media stack ahead.
        QCOMPARE(warmUps, 2);
        QVERIFY(hosted->accept());
        hosted->open();
        QTRY_COMPARE(made.size(), 2);
        QCOMPARE(made.count(kelvor::media::Role::Host), 1);
        QCOMPARE(made.count(kelvor::media::Role::Viewer), 1);
        QTRY_COMPARE(errorOf(*hosted),
                     QStringLiteral("The live session could not be set up: live media is not "
                                    "available on this desk"));
        QCOMPARE(hosted->media(), nullptr);
        QTRY_COMPARE(errorOf(*screen), QStringLiteral("Session ended by remote device."));
        QCOMPARE(screen->media(), nullptr);
    }
};

QTEST_GUILESS_MAIN(TestCallRegistry)
#include "test_call_registry.moc"
