#include "services/call_registry.h"
#include "services/live_media_link.h"
#include "services/signaling_service.h"
#include "support/signal_server_fixture.h"
#include "support/signed_media.h"
#include "support/test_environment.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

using kelvor::CallRegistry;
using kelvor::CallSession;
using kelvor::IncomingCall;
using kelvor::LiveMediaLink;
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
    bool setRemoteDescription(const std::string&, const std::string&) override {
        ++descriptions;
        return true;
    }
    bool addRemoteCandidate(int, const std::string&) override { return true; }
    int droppedMessages() const override { return 0; }
    bool readLatestFrame(kelvor::media::FrameReader&) override { return false; }
    std::uint64_t framesDecoded() const override { return 0; }
    bool sendInput(const kelvor::media::InputEvent& event) override {
        sent.append(event);
        return true;
    }
    kelvor::media::ScreenSize remoteScreen() const override { return {}; }
    int droppedInput() const override { return 0; }
    std::string remoteCertificate() const override { return certificate; }
    void admitRemote() override { isAdmitted = true; }

    QList<kelvor::media::InputEvent> sent;
    int descriptions = 0;
    bool isAdmitted = false;
    std::string certificate = kelvor::test::kStandInCertificate;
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

    // The other party's description reaches the media stack only with a signature by the key the
    // server vouched for, over this session, its role and the one fingerprint it names; the other
    // party is let in only once it presents that certificate. Anything else ends the media.
    void descriptionsAndCertificatesAreChecked_data() {
        using kelvor::MediaNegotiation;
        QTest::addColumn<int>("change");
        QTest::addColumn<QString>("refusal");
        const QString unverified = QStringLiteral("the other desk's identity could not be verified");
        QTest::newRow("signed and presented") << 0 << QString();
        QTest::newRow("no key vouched")
            << 1 << QStringLiteral("the server vouched for no key of the other desk");
        QTest::newRow("no signature") << 2 << unverified;
        QTest::newRow("signed by another key") << 3 << unverified;
        QTest::newRow("signed for another session") << 4 << unverified;
        QTest::newRow("signed as an answer") << 5 << unverified;
        QTest::newRow("no fingerprint") << 6 << unverified;
        QTest::newRow("a second, distinct fingerprint") << 7 << unverified;
        QTest::newRow("another certificate presented") << 8 << unverified;
    }
    void descriptionsAndCertificatesAreChecked() {
        using kelvor::MediaNegotiation;
        QFETCH(int, change);
        QFETCH(QString, refusal);
        const kelvor::protocol::DeskKey hostKey = *kelvor::protocol::DeskKey::generate();
        const kelvor::protocol::DeskKey stranger = *kelvor::protocol::DeskKey::generate();
        SignalingService service;
        SilentPeer* peer = nullptr;
        kelvor::media::PeerListener* listener = nullptr;
        LiveMediaLink link(
            service, QStringLiteral("s1"), kelvor::media::Role::Viewer, false,
            {kelvor::protocol::DeskKey::generate(), change == 1 ? std::string() : hostKey.publicKey()},
            [&](const kelvor::media::PeerOptions&, kelvor::media::PeerListener& told, QString*) {
                auto made = std::make_unique<SilentPeer>();
                peer = made.get();
                listener = &told;
                return made;
            });
        QSignalSpy failed(&link, &LiveMediaLink::mediaFailed);
        QVERIFY(link.start());
        MediaNegotiation offer = kelvor::test::signedDescription(
            change == 3 ? stranger : hostKey, change == 4 ? QStringLiteral("s2") : QStringLiteral("s1"),
            change == 5 ? MediaNegotiation::Kind::Answer : MediaNegotiation::Kind::Offer);
        offer.kind = MediaNegotiation::Kind::Offer;
        offer.sessionId = QStringLiteral("s1");
        if (change == 2) {
            offer.signature.clear();
        } else if (change == 6) {
            offer.sdp = "v=0\r\nm=video 9 UDP/TLS/RTP/SAVPF 96\r\n";
        } else if (change == 7) {
            std::string other = kelvor::protocol::descriptionFingerprint(offer.sdp).value_or("");
            other.back() = other.back() == '0' ? '1' : '0';
            offer.sdp += "a=fingerprint:" + other + "\r\n";
        } else if (change == 8) {
            peer->certificate = "-----BEGIN CERTIFICATE-----\nT3RoZXI=\n-----END CERTIFICATE-----\n";
        }
        link.handle(offer);
        const bool isTaken = change == 0 || change == 8;
        QCOMPARE(peer->descriptions, isTaken ? 1 : 0);
        listener->connected();
        QCOMPARE(link.isConnected(), refusal.isEmpty());
        QCOMPARE(peer->isAdmitted, refusal.isEmpty());
        if (refusal.isEmpty()) {
            QTest::qWait(10);
            QCOMPARE(failed.size(), 0);
        } else {
            QTRY_COMPARE(failed.size(), 1);
            QCOMPARE(failed.at(0).at(0).toString(), refusal);
        }
        // Nothing more is taken once refused, nor a second description once one was.
        link.handle(
            kelvor::test::signedDescription(hostKey, QStringLiteral("s1"), MediaNegotiation::Kind::Offer));
        QCOMPARE(peer->descriptions, change == 0 ? 2 : (isTaken ? 1 : 0));
    }

    // A desk without its key, or whose media name no fingerprint, sends no description at all.
    void unsignableDescriptionIsNotSent() {
        const std::string described =
            kelvor::test::signedDescription(*kelvor::protocol::DeskKey::generate(), QStringLiteral("s1"),
                                            kelvor::MediaNegotiation::Kind::Offer)
                .sdp;
        const std::pair<std::optional<kelvor::protocol::DeskKey>, std::string> cases[] = {
            {std::nullopt, described},
            {kelvor::protocol::DeskKey::generate(), "v=0\r\nm=video 9 UDP/TLS/RTP/SAVPF 96\r\n"},
        };
        for (const auto& [key, sdp] : cases) {
            SignalingService service;
            kelvor::media::PeerListener* listener = nullptr;
            LiveMediaLink link(
                service, QStringLiteral("s1"), kelvor::media::Role::Host, true, {key, std::string(32, 'k')},
                [&](const kelvor::media::PeerOptions&, kelvor::media::PeerListener& told, QString*) {
                    listener = &told;
                    return std::make_unique<SilentPeer>();
                });
            QSignalSpy failed(&link, &LiveMediaLink::mediaFailed);
            QVERIFY(link.start());
            listener->localDescription("offer", sdp);
            QTRY_COMPARE(failed.size(), 1);
            QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("this desk could not sign its media"));
        }
    }

    // The viewer's input goes only once the link is up; pointer moves go at most once an
    // interval, the newest of them, and ahead of the next other event so the order holds.
    void pointerMovesAreCoalesced() {
        using Kind = kelvor::media::InputEvent::Kind;
        QCOMPARE(LiveMediaLink::kMoveIntervalMs, 16);
        SignalingService service;
        SilentPeer* peer = nullptr;
        kelvor::media::PeerListener* listener = nullptr;
        const kelvor::protocol::DeskKey hostKey = *kelvor::protocol::DeskKey::generate();
        LiveMediaLink link(
            service, QStringLiteral("s1"), kelvor::media::Role::Viewer, false,
            {kelvor::protocol::DeskKey::generate(), hostKey.publicKey()},
            [&](const kelvor::media::PeerOptions&, kelvor::media::PeerListener& told, QString*) {
                auto made = std::make_unique<SilentPeer>();
                peer = made.get();
                listener = &told;
                return made;
            });
        QVERIFY(link.start());
        link.sendInput({.kind = Kind::KeyDown, .keysym = 'a'});
        link.sendInput({.kind = Kind::Move, .x = 1, .y = 1});
        QTest::qWait(2 * LiveMediaLink::kMoveIntervalMs);
        QVERIFY(peer->sent.isEmpty());

        link.handle(kelvor::test::signedDescription(hostKey, QStringLiteral("s1"),
                                                    kelvor::MediaNegotiation::Kind::Offer));
        listener->connected();
        QVERIFY(link.isConnected());
        for (int step = 0; step < 100; ++step) {
            link.sendInput({.kind = Kind::Move, .x = step, .y = step});
        }
        QVERIFY(peer->sent.isEmpty());
        QTRY_COMPARE(peer->sent.size(), 1);
        QCOMPARE(peer->sent.front().x, 99);
        QTest::qWait(2 * LiveMediaLink::kMoveIntervalMs);
        QCOMPARE(peer->sent.size(), 1);

        link.sendInput({.kind = Kind::Move, .x = 5, .y = 6});
        link.sendInput({.kind = Kind::ButtonDown, .x = 5, .y = 6, .button = 1});
        QCOMPARE(peer->sent.size(), 3);
        QCOMPARE(peer->sent.at(1).kind, Kind::Move);
        QCOMPARE(peer->sent.at(2).kind, Kind::ButtonDown);
        QTest::qWait(2 * LiveMediaLink::kMoveIntervalMs);
        QCOMPARE(peer->sent.size(), 3);
    }
};

QTEST_GUILESS_MAIN(TestCallRegistry)
#include "test_call_registry.moc"
