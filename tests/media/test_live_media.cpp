#include "host_window.h"
#include "media/virtual_display.h"
#include "protocol/desk_proof.h"
#include "protocol/media_fingerprint.h"
#include "screens/live_screen_view.h"
#include "screens/qr_reader.h"
#include "screens/remote_session_dialog.h"
#include "services/call_registry.h"
#include "services/ice_server_url.h"
#include "services/live_media.h"
#include "services/live_media_library.h"
#include "services/signaling_service.h"
#include "support/loopback_network.h"
#include "support/signal_server_fixture.h"
#include "support/test_environment.h"
#include "widgets/pill.h"
#include "widgets/qr_symbol.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/prctl.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace kelvor;
using kelvor::test::VirtualDisplay;

namespace {

// Why the media tests cannot run here; empty when they can.
QString g_noNetworkReason;
// Why the namespace has no interface besides loopback; empty when it has.
QString g_noInterfaceReason;
constexpr const char* kVethAddress = "10.77.0.1";

// Every test here runs in a network namespace of its own, holding only a loopback interface and a
// veth pair, so that ICE cannot reach any address off this machine whatever it gathers.
QString enterOwnNetwork() {
    if (QString why = test::enterOwnNetwork(); !why.isEmpty()) {
        return why;
    }
    // An interface besides loopback, with private addresses, that discovery would find: a peer
    // kept on loopback must not gather it. Its peer end is inside the namespace too.
    const std::string veth = std::string("ip link add kelvor0 type veth peer name kelvor1 && ip addr add ") +
                             kVethAddress +
                             "/24 dev kelvor0 && ip addr add 10.77.0.2/24 dev kelvor1 && "
                             "ip link set kelvor0 up && ip link set kelvor1 up";
    if (std::system(veth.c_str()) != 0) {
        g_noInterfaceReason = QStringLiteral("cannot add a veth pair to the namespace (is iproute2 there?)");
    }
    return {};
}

bool isGstreamerMapped() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libgstreamer-1.0");
}

// What a peer told the test.
struct Recorder : media::PeerListener {
    std::function<void(const std::string&, const std::string&)> onDescription;
    std::function<void(int, const std::string&)> onCandidate;
    std::vector<std::string> candidates;
    bool isConnected = false;
    std::optional<std::string> failure;
    int frameCalls = 0;

    void localDescription(const std::string& type, const std::string& sdp) override {
        if (onDescription) {
            onDescription(type, sdp);
        }
    }
    void localCandidate(int mediaLine, const std::string& candidate) override {
        candidates.push_back(candidate);
        if (onCandidate) {
            onCandidate(mediaLine, candidate);
        }
    }
    void connected() override { isConnected = true; }
    void failed(const std::string& reason) override { failure = reason; }
    void frameArrived() override { ++frameCalls; }
};

struct CopyFrame : media::FrameReader {
    QImage image;
    std::int64_t captureUnixMicros = 0;
    void read(const media::FrameView& frame) override {
        image =
            QImage(frame.bits, frame.width, frame.height, frame.bytesPerLine, QImage::Format_RGB32).copy();
        captureUnixMicros = frame.captureUnixMicros;
    }
};

std::int64_t unixMicrosNow() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A screen of 640x480 with a QR code of `token` in its middle.
QImage screenWithQr(const QString& token) {
    QImage screen(640, 480, QImage::Format_RGB32);
    screen.fill(Qt::white);
    const QImage code = QrSymbol::encode(token).toImage(8, 4);
    QPainter painter(&screen);
    painter.drawImage((screen.width() - code.width()) / 2, (screen.height() - code.height()) / 2, code);
    return screen;
}

// The address of a candidate line ("candidate:foundation component transport priority address ...").
std::string addressOf(const std::string& candidate) {
    const QStringList fields = QString::fromStdString(candidate).split(QLatin1Char(' '));
    return fields.size() > 4 ? fields.at(4).toStdString() : std::string();
}

// The network sockets open in this namespace that are bound anywhere but loopback, or to the
// port that router discovery (UPnP) listens on, as "address:port" in /proc's hex.
QStringList socketsBeyondLoopback() {
    QStringList found;
    for (const char* table : {"tcp", "udp", "tcp6", "udp6"}) {
        QFile file(QStringLiteral("/proc/self/net/") + QLatin1String(table));
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        file.readLine();
        while (!file.atEnd()) {
            const QList<QByteArray> fields = file.readLine().simplified().split(' ');
            if (fields.size() < 2) {
                continue;
            }
            const QList<QByteArray> local = fields.at(1).split(':');
            // 127.0.0.0/8 in host order on a little-endian machine, and ::1.
            const bool isLoopback =
                local.first().endsWith("7F") || local.first() == "00000000000000000000000001000000";
            if (!isLoopback || local.last() == "076C") {
                found << QLatin1String(table) + QLatin1Char(' ') + QString::fromLatin1(fields.at(1));
            }
        }
    }
    return found;
}

// Carries each peer's descriptions and candidates to the other.
void wire(media::Peer& host, Recorder& hostEvents, media::Peer& viewer, Recorder& viewerEvents) {
    hostEvents.onDescription = [&viewer](const std::string& type, const std::string& sdp) {
        viewer.setRemoteDescription(type, sdp);
    };
    viewerEvents.onDescription = [&host](const std::string& type, const std::string& sdp) {
        host.setRemoteDescription(type, sdp);
    };
    hostEvents.onCandidate = [&viewer](int line, const std::string& candidate) {
        viewer.addRemoteCandidate(line, candidate);
    };
    viewerEvents.onCandidate = [&host](int line, const std::string& candidate) {
        host.addRemoteCandidate(line, candidate);
    };
}

// A peer's options kept on loopback, as the desks' switch keeps them; a host captures display.
media::PeerOptions loopbackOptions(media::Role role, const std::string& display = {}) {
    media::PeerOptions options;
    options.role = role;
    options.display = display;
    options.loopbackOnly = true;
    return options;
}

// Between a peer and its link: hands on everything, the descriptions as `tamper` makes them.
struct TamperingListener : media::PeerListener {
    media::PeerListener* link = nullptr;
    std::function<std::string(const std::string&)> tamper;

    void localDescription(const std::string& type, const std::string& sdp) override {
        link->localDescription(type, tamper(sdp));
    }
    void localCandidate(int mediaLine, const std::string& candidate) override {
        link->localCandidate(mediaLine, candidate);
    }
    void connected() override { link->connected(); }
    void failed(const std::string& reason) override { link->failed(reason); }
    void frameArrived() override { link->frameArrived(); }
};

// A TURN server (coturn's) on an address of the test's namespace, with one user, for the length of
// a test. The namespace's own: nothing outside it can reach it, nor it anything outside.
class TurnServer {
public:
    static constexpr int kPort = 3478;
    static constexpr const char* kUser = "desk";
    // '@' and '/' must survive the address the media library is given.
    static constexpr const char* kPassword = "s3cr@t/pw";

    bool start(const QString& address) {
        m_server.setProcessChannelMode(QProcess::MergedChannels);
        // Gone with the test, even one that aborts.
        m_server.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
        m_server.start(
            QStringLiteral("turnserver"),
            {QStringLiteral("-n"), QStringLiteral("--listening-ip=") + address,
             QStringLiteral("--relay-ip=") + address, QStringLiteral("--listening-port=%1").arg(kPort),
             QStringLiteral("--min-port=50000"), QStringLiteral("--max-port=50100"),
             QStringLiteral("--lt-cred-mech"),
             QStringLiteral("--user=%1:%2").arg(QLatin1String(kUser), QLatin1String(kPassword)),
             QStringLiteral("--realm=kelvor.test"), QStringLiteral("--no-tls"), QStringLiteral("--no-dtls"),
             QStringLiteral("--no-tcp-relay"), QStringLiteral("--no-cli"),
             QStringLiteral("--log-file=stdout"), QStringLiteral("--simple-log"),
             QStringLiteral("--userdb=") + m_folder.filePath(QStringLiteral("users.sqlite")),
             QStringLiteral("--pidfile=") + m_folder.filePath(QStringLiteral("turnserver.pid"))});
        if (!m_server.waitForStarted(5000)) {
            return false;
        }
        // Its listeners open right after; a TURN client repeats its first request anyway.
        const QByteArray ready = "Relay ports initialization done";
        while (!m_log.contains(ready) && m_server.waitForReadyRead(10000)) {
            m_log += m_server.readAll();
        }
        return m_log.contains(ready);
    }
    ~TurnServer() {
        m_server.terminate();
        if (!m_server.waitForFinished(5000)) {
            m_server.kill();
            m_server.waitForFinished(5000);
        }
    }

private:
    QTemporaryDir m_folder;
    QProcess m_server;
    QByteArray m_log;
};

// A desk on the test's server, with its own client and registry carrying live media.
struct Desk {
    Desk(const QString& deskId, quint16 port) {
        service.setLogSink([](const QString&) {});
        service.configure(deskId, QStringLiteral("127.0.0.1"), port);
        service.connect();
        // The program's maker, as the desk's own start sets it; the test sees what it was asked for.
        registry.setLiveMedia(
            [this](const media::PeerOptions& options, media::PeerListener& listener, QString* error) {
                isAskedForLoopback = options.loopbackOnly;
                if (tampering.tamper) {
                    tampering.link = &listener;
                    return LiveMediaLibrary::createPeer(options, tampering, error);
                }
                return LiveMediaLibrary::createPeer(options, listener, error);
            });
    }

    SignalingService service;
    CallRegistry registry{service};
    QSignalSpy incoming{&service, &SignalingService::onIncomingCall};
    std::optional<bool> isAskedForLoopback;
    // Set: what this desk's media library describes is changed before the desk signs it.
    TamperingListener tampering;
};

// The caller's desk 111 111 111 and the host's 222 222 222 on a server of their own, the host
// capturing `display` (the display of its environment while this lives).
struct TwoDesks {
    explicit TwoDesks(const QString& display) : previousDisplay(qgetenv("DISPLAY")) {
        qputenv("DISPLAY", display.toLocal8Bit());
    }
    ~TwoDesks() { qputenv("DISPLAY", previousDisplay); }

    // The host's session for the first call that rang there; none if none rings.
    std::shared_ptr<CallSession> ringAtHost() {
        if (!QTest::qWaitFor([this] { return !host.incoming.isEmpty(); })) {
            return nullptr;
        }
        return host.registry.ring(host.incoming.at(0).at(0).value<IncomingCall>());
    }

    QByteArray previousDisplay;
    test::TemporaryAppData appData;
    test::SignalServerFixture server;
    Desk viewer{QStringLiteral("111111111"), server.port()};
    Desk host{QStringLiteral("222222222"), server.port()};
};

// A "Remote Desktop" call from the viewer's desk to the host's, 222 222 222, as the Connect screen
// places it.
std::shared_ptr<CallSession> callHost(Desk& viewer) {
    return viewer.registry.startSession({.target = QStringLiteral("Desk 222 222 222"),
                                         .ip = QStringLiteral("222222222"),
                                         .protocol = QStringLiteral("Remote Desktop"),
                                         .sessionId = std::nullopt,
                                         .isHost = false,
                                         .isIncoming = false});
}

LiveScreenView* liveViewOf(RemoteSessionDialog& dialog) {
    return dynamic_cast<LiveScreenView*>(dialog.findChild<QWidget*>(QStringLiteral("liveView")));
}

// The description with every fingerprint's last hex digit changed: it names a certificate that
// is not the one its peer presents.
std::string withOtherFingerprint(const std::string& sdp) {
    std::string changed = sdp;
    constexpr std::string_view kAttribute = "a=fingerprint:";
    for (std::size_t at = changed.find(kAttribute); at != std::string::npos;
         at = changed.find(kAttribute, at + 1)) {
        const std::size_t last = changed.find_first_of("\r\n", at) - 1;
        changed[last] = changed[last] == '0' ? '1' : '0';
    }
    return changed;
}

}  // namespace

class TestLiveMedia : public QObject {
    Q_OBJECT

private slots:
    void init() {
        if (!g_noNetworkReason.isEmpty()) {
            QSKIP(qPrintable(g_noNetworkReason));
        }
    }

    // A known picture on the host's screen reaches the viewer's decoder over a real WebRTC link;
    // what the other party sends out of bounds is dropped on the way and harms nothing.
    void hostScreenReachesViewer() {
        QVERIFY2(!isGstreamerMapped(), "GStreamer was mapped before the first peer");
        VirtualDisplay display;
        QVERIFY2(display.start(), "Xvfb did not start");
        QTemporaryDir folder;
        const QString token = QString::number(QRandomGenerator::global()->generate64(), 36);
        QVERIFY(display.show(screenWithQr(token), folder.path()));

        Recorder hostEvents;
        Recorder viewerEvents;
        const media::PeerOptions hostOptions =
            loopbackOptions(media::Role::Host, display.name().toStdString());
        const media::PeerOptions viewerOptions = loopbackOptions(media::Role::Viewer);
        // Started ahead on a worker thread, as when a call is placed.
        LiveMediaLibrary::warmUp();
        QTRY_VERIFY(isGstreamerMapped());
        QString error;
        std::unique_ptr<media::Peer> host = LiveMediaLibrary::createPeer(hostOptions, hostEvents, &error);
        QVERIFY2(host, qPrintable(error));
        std::unique_ptr<media::Peer> viewer =
            LiveMediaLibrary::createPeer(viewerOptions, viewerEvents, &error);
        QVERIFY2(viewer, qPrintable(error));

        // Hostile messages first, before and after the peer exists.
        QVERIFY(!viewer->addRemoteCandidate(0, "candidate:1 1 UDP 1 127.0.0.1 4000 typ host"));
        QCOMPARE(viewer->droppedMessages(), 1);

        std::string offered;
        hostEvents.onDescription = [&](const std::string& type, const std::string& sdp) {
            offered = sdp;
            QVERIFY(!viewer->setRemoteDescription(type, "v=0\r\nm=audio 9 RTP/AVP 0\r\n"));
            QVERIFY(!viewer->setRemoteDescription("answer", sdp));
            QVERIFY(!viewer->addRemoteCandidate(0, "candidate:1 1 UDP 1 127.0.0.1 4000 typ host; rm -rf"));
            // Kept on loopback, a peer names nothing else to its ICE agent, nor a name to resolve.
            QVERIFY(!viewer->addRemoteCandidate(0, "candidate:1 1 UDP 1 10.77.0.2 4000 typ host"));
            QVERIFY(!viewer->addRemoteCandidate(0, "candidate:1 1 UDP 1 127-0-0-1.local 4000 typ host"));
            QVERIFY(viewer->setRemoteDescription(type, sdp));
            QVERIFY(!viewer->setRemoteDescription(type, sdp));
        };
        viewerEvents.onDescription = [&](const std::string& type, const std::string& sdp) {
            QVERIFY(host->setRemoteDescription(type, sdp));
        };
        hostEvents.onCandidate = [&](int line, const std::string& candidate) {
            viewer->addRemoteCandidate(line, candidate);
        };
        viewerEvents.onCandidate = [&](int line, const std::string& candidate) {
            host->addRemoteCandidate(line, candidate);
        };
        QVERIFY(host->start());
        QVERIFY(viewer->start());

        QTRY_VERIFY_WITH_TIMEOUT(hostEvents.isConnected && viewerEvents.isConnected, 10000);
        // The certificate each presents, for its owner to check against the one its description
        // named (the media stack itself does not), and nothing of the screen until it has.
        const std::string hostCertificate = viewer->remoteCertificate();
        QVERIFY(hostCertificate.starts_with("-----BEGIN CERTIFICATE-----"));
        QCOMPARE(protocol::certificateFingerprint(hostCertificate),
                 protocol::descriptionFingerprint(offered));
        QVERIFY(!host->remoteCertificate().empty());
        QTest::qWait(1000);
        QCOMPARE(viewer->framesDecoded(), std::uint64_t{0});
        host->admitRemote();
        viewer->admitRemote();
        CopyFrame frame;
        QTRY_VERIFY_WITH_TIMEOUT(viewerEvents.frameCalls > 0 && viewer->readLatestFrame(frame) &&
                                     test::readQrCodes(frame.image).contains(token),
                                 15000);
        QCOMPARE(frame.image.size(), QSize(640, 480));
        QVERIFY(viewer->framesDecoded() >= static_cast<std::uint64_t>(viewerEvents.frameCalls));
        QCOMPARE(viewer->droppedMessages(), 7);
        QCOMPARE(host->droppedMessages(), 0);
        // Nothing of the two peers listens beyond loopback, nor looks for a router to open ports.
        QVERIFY2(socketsBeyondLoopback().isEmpty(), qPrintable(socketsBeyondLoopback().join(", ")));
        // Only loopback was gathered, though the namespace has another interface.
        for (const Recorder* side : {&hostEvents, &viewerEvents}) {
            QVERIFY(!side->candidates.empty());
            for (const std::string& candidate : side->candidates) {
                QVERIFY2(addressOf(candidate) == "127.0.0.1", candidate.c_str());
            }
        }
        QVERIFY(!hostEvents.failure && !viewerEvents.failure);
        QVERIFY(!host->readLatestFrame(frame));

        // Once the host's sender report maps its stream to its wall clock, each picture carries
        // its capture time: on one machine, a little before it was read.
        QTRY_VERIFY_WITH_TIMEOUT(viewer->readLatestFrame(frame) && frame.captureUnixMicros > 0, 15000);
        const std::int64_t ageMicros = unixMicrosNow() - frame.captureUnixMicros;
        QVERIFY2(ageMicros >= 0 && ageMicros < 2000000, qPrintable(QString::number(ageMicros)));

        // Scaled by the library to the view, aspect kept, even sides; back to the host's size.
        viewer->setViewSize(320, 200);
        QTRY_VERIFY(viewer->readLatestFrame(frame) && frame.image.size() == QSize(266, 200));
        QVERIFY(test::readQrCodes(frame.image.scaled(640, 480)).contains(token));
        viewer->setViewSize(0, 0);
        QTRY_VERIFY(viewer->readLatestFrame(frame) && frame.image.size() == QSize(640, 480));

        // A host that takes no input never says where to point, so the viewer sends none (the
        // channel has been open since well before the first picture).
        QVERIFY(viewer->remoteScreen().isEmpty());
        QVERIFY(!viewer->sendInput({.kind = media::InputEvent::Kind::KeyDown, .keysym = 'a'}));
        QCOMPARE(host->droppedInput(), 0);
    }

    // A still screen costs the host almost nothing: it sends a slow refresh, which keeps the
    // viewer's picture and its measured age alive, where a moving one sends every frame.
    void stillScreenSendsFewFrames() {
        VirtualDisplay display;
        QVERIFY2(display.start(), "Xvfb did not start");
        HostWindow window;
        QVERIFY(window.open(display.name().toStdString()));
        window.drawMoving(0);
        Recorder hostEvents;
        Recorder viewerEvents;
        const media::PeerOptions hostOptions =
            loopbackOptions(media::Role::Host, display.name().toStdString());
        const media::PeerOptions viewerOptions = loopbackOptions(media::Role::Viewer);
        QString error;
        std::unique_ptr<media::Peer> host = LiveMediaLibrary::createPeer(hostOptions, hostEvents, &error);
        QVERIFY2(host, qPrintable(error));
        std::unique_ptr<media::Peer> viewer =
            LiveMediaLibrary::createPeer(viewerOptions, viewerEvents, &error);
        QVERIFY2(viewer, qPrintable(error));
        wire(*host, hostEvents, *viewer, viewerEvents);
        QVERIFY(host->start());
        QVERIFY(viewer->start());
        QTRY_VERIFY_WITH_TIMEOUT(hostEvents.isConnected, 10000);
        host->admitRemote();
        // The first picture needs no change on the screen: it is the viewer's key frame.
        QTRY_VERIFY_WITH_TIMEOUT(viewer->framesDecoded() > 0, 15000);

        // Long enough for several refreshes.
        constexpr int kPeriodMs = 2500;
        const std::uint64_t beforeStill = viewer->framesDecoded();
        QTest::qWait(kPeriodMs);
        const std::uint64_t still = viewer->framesDecoded() - beforeStill;

        int step = 0;
        QTimer mover;
        connect(&mover, &QTimer::timeout, this, [&] { window.drawMoving(++step); });
        mover.start(33);
        QTest::qWait(300);
        const std::uint64_t beforeMoving = viewer->framesDecoded();
        QTest::qWait(kPeriodMs);
        const std::uint64_t moving = viewer->framesDecoded() - beforeMoving;
        mover.stop();

        const QByteArray counts =
            QByteArray::number(still) + " still, " + QByteArray::number(moving) + " moving";
        QVERIFY2(still >= 3 && still <= 8, counts.constData());
        QVERIFY2(moving >= 3 * still, counts.constData());
        QVERIFY(!hostEvents.failure && !viewerEvents.failure);
    }

    // Two desks and the real server: after Accept the caller's live view shows the host's screen,
    // the caller's clicks and keys on it reach a window on the host's display, and the host's Stop
    // ends it on both sides with no key left down.
    void twoDesksShowTheHostsScreenAndTakeInput() {
        VirtualDisplay display;
        QVERIFY2(display.start(), "Xvfb did not start");
        QTemporaryDir folder;
        const QString token = QString::number(QRandomGenerator::global()->generate64(), 36);
        QVERIFY(display.show(screenWithQr(token), folder.path()));
        TwoDesks desks(display.name());
        Desk& viewer = desks.viewer;
        Desk& host = desks.host;
        QTRY_VERIFY(viewer.service.isConnected() && host.service.isConnected());

        std::shared_ptr<CallSession> call = callHost(viewer);
        RemoteSessionDialog callerDialog(call);
        callerDialog.show();
        auto* view = liveViewOf(callerDialog);
        QVERIFY(view != nullptr);
        std::shared_ptr<CallSession> hosted = desks.ringAtHost();
        QVERIFY(hosted != nullptr);
        QVERIFY(!view->isShowingScreen());
        QVERIFY(hosted->accept());
        RemoteSessionDialog hostDialog(hosted);
        hostDialog.show();
        QTRY_VERIFY(call->media() != nullptr && hosted->media() != nullptr);
        // By the switch in the environment, as the demo sets it.
        QCOMPARE(viewer.isAskedForLoopback, std::optional(true));
        QCOMPARE(host.isAskedForLoopback, std::optional(true));
        QCOMPARE(call->media()->role(), media::Role::Viewer);
        QCOMPARE(hosted->media()->role(), media::Role::Host);

        // What the caller's panel paints, read back as a user would see it.
        auto* screen = view->findChild<QWidget*>(QStringLiteral("remoteScreen"));
        QTRY_VERIFY_WITH_TIMEOUT(
            view->isShowingScreen() && test::readQrCodes(screen->grab().toImage()).contains(token), 15000);
        QVERIFY(call->media()->isConnected() && hosted->media()->isConnected());
        QCOMPARE(call->media()->droppedMessages(), 0);
        QVERIFY(!view->isShowingBanner());
        // The caller's pill turns from the fixed figures to what its panel measures.
        auto* pill = callerDialog.findChild<Pill*>(QStringLiteral("latencyPill"));
        QVERIFY(pill != nullptr);
        const QRegularExpression measured(QStringLiteral("^\\d+ ms \u00B7 ([1-9]\\d*) FPS$"));
        // The fixed text has the same shape; the host sends 30 pictures a second, never 60.
        QTRY_VERIFY_WITH_TIMEOUT(
            measured.match(pill->text()).hasMatch() && pill->text() != QStringLiteral("12 ms \u00B7 60 FPS"),
            15000);

        // A program on the host, in front and with the keyboard.
        HostWindow window;
        QVERIFY(window.open(display.name().toStdString()));
        QTRY_COMPARE(call->media()->remoteScreen().width, 640);
        QCOMPARE(call->media()->remoteScreen().height, 480);
        QCOMPARE(screen->focusPolicy(), Qt::StrongFocus);
        QVERIFY(screen->accessibleDescription().contains(QStringLiteral("sends your mouse and keys"),
                                                         Qt::CaseInsensitive));
        callerDialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&callerDialog));
        // A quarter into the picture, which fills the panel's height or width with its aspect kept.
        const QSize fitted = QSize(640, 480).scaled(screen->size(), Qt::KeepAspectRatio);
        const QPoint origin((screen->width() - fitted.width()) / 2, (screen->height() - fitted.height()) / 2);
        QTest::mouseClick(screen, Qt::RightButton, {},
                          origin + QPoint(fitted.width() / 4, fitted.height() / 4));
        QVERIFY(screen->hasFocus());
        // In the border beside the picture: nothing goes.
        QVERIFY(origin.x() > 1 || origin.y() > 1);
        QTest::mouseClick(screen, Qt::LeftButton, {},
                          origin.x() > 1 ? QPoint(origin.x() / 2, screen->height() / 2)
                                         : QPoint(screen->width() / 2, origin.y() / 2));
        QTest::keyClicks(screen, QStringLiteral("kelvor atrium"));
        QTRY_VERIFY_WITH_TIMEOUT((window.pump(), window.typed == "kelvor atrium"), 5000);
        QCOMPARE(window.clicks.size(), std::size_t{1});
        QCOMPARE(window.clicks.front().button, 3);
        QVERIFY(std::abs(window.clicks.front().x - 160) <= 1 && std::abs(window.clicks.front().y - 120) <= 1);

        // Keys held when the panel loses focus, or when the session ends, are let go on the host.
        constexpr std::uint32_t kShiftL = 0xffe1;
        QTest::keyPress(screen, Qt::Key_Shift);
        QTRY_VERIFY(window.isKeyDown(kShiftL));
        screen->clearFocus();
        QTRY_VERIFY(!window.isKeyDown(kShiftL));
        screen->setFocus();
        QTest::keyPress(screen, Qt::Key_Control);
        QTRY_VERIFY(window.isKeyDown(0xffe3));
        QCOMPARE(hosted->media()->droppedInput(), 0);

        // The host is told who watches, and stops it.
        auto* hostView =
            dynamic_cast<LiveScreenView*>(hostDialog.findChild<QWidget*>(QStringLiteral("liveView")));
        QVERIFY(hostView != nullptr);
        QVERIFY(hostView->isShowingBanner());
        QCOMPARE(hostView->findChild<QLabel*>(QStringLiteral("viewingText"))->text(),
                 QStringLiteral("Desk 111 111 111 is viewing your screen"));
        QVERIFY(!hostView->isShowingScreen());
        auto* stop = hostView->findChild<QWidget*>(QStringLiteral("stopViewingButton"));
        QVERIFY(stop != nullptr);
        QTest::mouseClick(stop, Qt::LeftButton);
        QCOMPARE(hosted->phase(), CallSession::Phase::Finished);
        QCOMPARE(hosted->media(), nullptr);
        QTRY_VERIFY(!hostDialog.isVisible());
        QVERIFY(!window.isKeyDown(0xffe3));
        QTRY_COMPARE(call->state().errorText(),
                     std::optional(QStringLiteral("Session ended by remote device.")));
        QCOMPARE(call->media(), nullptr);
    }

    // What the server relays between the desks cannot put another party in the middle unnoticed:
    // an answer signed with a key the server did not vouch for, or one naming a certificate other
    // than the one its sender presents, ends the session on both sides before any picture is shown
    // or any input injected.
    void tamperedAnswerEndsTheSession_data() {
        QTest::addColumn<bool>("isSignedByAnotherKey");
        QTest::newRow("signed by another key") << true;
        QTest::newRow("another certificate than the one presented") << false;
    }
    void tamperedAnswerEndsTheSession() {
        QFETCH(bool, isSignedByAnotherKey);
        VirtualDisplay display;
        QVERIFY2(display.start(), "Xvfb did not start");
        TwoDesks desks(display.name());
        Desk& viewer = desks.viewer;
        Desk& host = desks.host;
        QTRY_VERIFY(viewer.service.isConnected() && host.service.isConnected());
        if (isSignedByAnotherKey) {
            // Registered with its own key; its media then signed with one the server never saw.
            viewer.service.setDeskKey(*protocol::DeskKey::generate());
        } else {
            viewer.tampering.tamper = withOtherFingerprint;
        }

        std::shared_ptr<CallSession> call = callHost(viewer);
        RemoteSessionDialog callerDialog(call);
        callerDialog.show();
        // Watched from the moment each side's media are made: the refusal may end them before a
        // poll would see both.
        std::uint64_t framesShown = 0;
        bool callerHadMedia = false;
        connect(call.get(), &CallSession::changed, this, [&] {
            if (call->media() != nullptr && !callerHadMedia) {
                callerHadMedia = true;
                connect(call->media(), &LiveMediaLink::pictureArrived, this, [&] { ++framesShown; });
            }
        });
        std::shared_ptr<CallSession> hosted = desks.ringAtHost();
        QVERIFY(hosted != nullptr);
        bool hostHadMedia = false;
        connect(hosted.get(), &CallSession::changed, this,
                [&] { hostHadMedia = hostHadMedia || hosted->media() != nullptr; });
        QVERIFY(hosted->accept());
        RemoteSessionDialog hostDialog(hosted);
        hostDialog.show();

        QTRY_COMPARE_WITH_TIMEOUT(
            hosted->state().errorText(),
            std::optional(QStringLiteral("The live session could not be set up: the other "
                                         "desk's identity could not be verified")),
            10000);
        QCOMPARE(hosted->media(), nullptr);
        QTRY_COMPARE(call->state().errorText(),
                     std::optional(QStringLiteral("Session ended by remote device.")));
        QCOMPARE(call->media(), nullptr);
        QVERIFY(callerHadMedia && hostHadMedia);
        QCOMPARE(framesShown, std::uint64_t{0});
        QVERIFY(!liveViewOf(callerDialog)->isShowingScreen());
    }

    // Without the switch a peer gathers on the machine's interfaces and leaves loopback out, as
    // libnice does; so the switch is what keeps two desks on one machine to themselves. Either way
    // no router is asked to forward ports.
    void interfacesGatheredWithoutLoopbackSwitch() {
        if (!g_noInterfaceReason.isEmpty()) {
            QSKIP(qPrintable(g_noInterfaceReason));
        }
        VirtualDisplay display;
        QVERIFY2(display.start(), "Xvfb did not start");
        Recorder events;
        media::PeerOptions options;
        options.role = media::Role::Host;
        options.display = display.name().toStdString();
        QString error;
        std::unique_ptr<media::Peer> host = LiveMediaLibrary::createPeer(options, events, &error);
        QVERIFY2(host, qPrintable(error));
        QVERIFY(host->start());
        const auto gathered = [&](const std::string& address) {
            return std::any_of(events.candidates.begin(), events.candidates.end(),
                               [&](const std::string& candidate) { return addressOf(candidate) == address; });
        };
        QTRY_VERIFY_WITH_TIMEOUT(gathered(kVethAddress), 10000);
        QVERIFY(!gathered("127.0.0.1"));
        // Nor does it look for a router on the LAN to forward ports: no socket on discovery's port.
        const QStringList sockets = socketsBeyondLoopback();
        QVERIFY2(std::none_of(sockets.begin(), sockets.end(),
                              [](const QString& socket) { return socket.endsWith(QLatin1String(":076C")); }),
                 qPrintable(sockets.join(QLatin1Char(' '))));
        // Taken from the other party as before.
        QVERIFY(host->addRemoteCandidate(0, "candidate:1 1 UDP 2015363327 10.77.0.2 40000 typ host"));
        QCOMPARE(host->droppedMessages(), 0);
    }

    // Desks behind strict NAT meet only through a TURN server: here both peers may use relayed
    // candidates alone (the relay-only policy), through coturn on the namespace's address, and the
    // picture still arrives.
    void pictureArrivesThroughTurnRelayAlone() {
        if (!g_noInterfaceReason.isEmpty()) {
            QSKIP(qPrintable(g_noInterfaceReason));
        }
        TurnServer turn;
        QVERIFY2(turn.start(QLatin1String(kVethAddress)), "turnserver (coturn) did not start: scripts/setup");
        VirtualDisplay display;
        QVERIFY2(display.start(), "Xvfb did not start");
        QTemporaryDir folder;
        const QString token = QString::number(QRandomGenerator::global()->generate64(), 36);
        QVERIFY(display.show(screenWithQr(token), folder.path()));

        const auto relayed = IceServerUrl::parse(QStringLiteral("turn://%1:%2?transport=udp")
                                                     .arg(QLatin1String(kVethAddress))
                                                     .arg(TurnServer::kPort),
                                                 IceServerUrl::Scheme::Turn);
        QVERIFY(relayed.url);
        const auto relayOptions = [&](media::Role role) {
            media::PeerOptions options;
            options.role = role;
            options.display = display.name().toStdString();
            options.turnServer =
                relayed.url->mediaUri(QLatin1String(TurnServer::kUser), QLatin1String(TurnServer::kPassword))
                    .toStdString();
            options.relayOnly = true;
            return options;
        };
        Recorder hostEvents;
        Recorder viewerEvents;
        QString error;
        std::unique_ptr<media::Peer> host =
            LiveMediaLibrary::createPeer(relayOptions(media::Role::Host), hostEvents, &error);
        QVERIFY2(host, qPrintable(error));
        std::unique_ptr<media::Peer> viewer =
            LiveMediaLibrary::createPeer(relayOptions(media::Role::Viewer), viewerEvents, &error);
        QVERIFY2(viewer, qPrintable(error));
        wire(*host, hostEvents, *viewer, viewerEvents);
        QVERIFY(host->start());
        QVERIFY(viewer->start());

        QTRY_VERIFY_WITH_TIMEOUT(hostEvents.isConnected && viewerEvents.isConnected, 12000);
        // The certificates are checked elsewhere; here only the relay is.
        host->admitRemote();
        viewer->admitRemote();
        CopyFrame frame;
        QTRY_VERIFY_WITH_TIMEOUT(
            viewer->readLatestFrame(frame) && test::readQrCodes(frame.image).contains(token), 15000);
        QVERIFY(!hostEvents.failure && !viewerEvents.failure);
        // Only the relay's addresses were offered, so the picture came through it.
        for (const Recorder* side : {&hostEvents, &viewerEvents}) {
            QVERIFY(!side->candidates.empty());
            for (const std::string& candidate : side->candidates) {
                QVERIFY2(candidate.find(" typ relay") != std::string::npos, candidate.c_str());
                QVERIFY2(addressOf(candidate) == kVethAddress, candidate.c_str());
            }
        }

        // The credentials are what the relay goes by: with a wrong password nothing is relayed,
        // and so nothing at all is offered.
        Recorder refusedEvents;
        media::PeerOptions refused = relayOptions(media::Role::Host);
        refused.turnServer =
            relayed.url->mediaUri(QLatin1String(TurnServer::kUser), QStringLiteral("wrong")).toStdString();
        std::unique_ptr<media::Peer> refusedHost =
            LiveMediaLibrary::createPeer(refused, refusedEvents, &error);
        QVERIFY2(refusedHost, qPrintable(error));
        QVERIFY(refusedHost->start());
        QTest::qWait(3000);
        QCOMPARE(refusedEvents.candidates.size(), std::size_t{0});
    }

    // The other party may name only so many candidates; the rest are dropped, not dialled.
    void candidatesAreCapped() {
        Recorder events;
        std::unique_ptr<media::Peer> viewer =
            LiveMediaLibrary::createPeer(loopbackOptions(media::Role::Viewer), events);
        QVERIFY(viewer);
        QVERIFY(viewer->start());
        constexpr int kShippedCap = 64;
        for (int port = 0; port < kShippedCap; ++port) {
            const std::string candidate =
                "candidate:1 1 UDP 2015363327 127.0.0.1 " + std::to_string(40000 + port) + " typ host";
            QVERIFY(viewer->addRemoteCandidate(0, candidate));
        }
        QVERIFY(!viewer->addRemoteCandidate(0, "candidate:1 1 UDP 2015363327 127.0.0.1 50000 typ host"));
        QCOMPARE(viewer->droppedMessages(), 1);
    }

    // A peer whose other party never answers ends on its own, once, after the shipped time.
    void unansweredPeerEnds() {
        QCOMPARE(media::kConnectTimeoutMs, 15000);
        Recorder events;
        QString error;
        std::unique_ptr<media::Peer> viewer =
            LiveMediaLibrary::createPeer(loopbackOptions(media::Role::Viewer), events, &error);
        QVERIFY2(viewer, qPrintable(error));
        QVERIFY(viewer->start());
        QTest::qWait(media::kConnectTimeoutMs - 500);
        QVERIFY2(!events.failure, events.failure.value_or("").c_str());
        QTRY_VERIFY_WITH_TIMEOUT(events.failure.has_value(), 1500);
        QCOMPARE(*events.failure, std::string("the other desk could not be reached"));
        // Ended: what comes late is dropped.
        QVERIFY(!viewer->addRemoteCandidate(0, "candidate:1 1 UDP 1 127.0.0.1 4000 typ host"));
    }
};

int main(int argc, char** argv) {
    // Before any thread exists: a user namespace can only be entered by a single thread.
    g_noNetworkReason = enterOwnNetwork();
    // The desks' switch, read once by the first session.
    qputenv("KELVOR_LIVE_LOOPBACK", "1");
    QApplication app(argc, argv);
    TestLiveMedia test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_live_media.moc"
