#include "screens/live_screen_view.h"
#include "screens/qr_reader.h"
#include "screens/remote_session_dialog.h"
#include "services/call_registry.h"
#include "services/live_media.h"
#include "services/live_media_library.h"
#include "services/signaling_service.h"
#include "support/signal_server_fixture.h"
#include "support/test_environment.h"
#include "widgets/qr_symbol.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <glib-object.h>

#include <dlfcn.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>

using namespace kelvor;

namespace {

// Why the media tests cannot run here; empty when they can.
QString g_noNetworkReason;

// Every test here runs in a network namespace of its own holding only a loopback interface, so
// that ICE cannot reach any address off this machine whatever it gathers.
QString enterOwnNetwork() {
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWNET) != 0) {
        if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
            return QStringLiteral("cannot make a network namespace: %1")
                .arg(QString::fromUtf8(strerror(errno)));
        }
        // Root inside the new user namespace, to raise its loopback interface.
        QFile setgroups(QStringLiteral("/proc/self/setgroups"));
        if (setgroups.open(QIODevice::WriteOnly)) {
            setgroups.write("deny");
        }
        QFile uidMap(QStringLiteral("/proc/self/uid_map"));
        QFile gidMap(QStringLiteral("/proc/self/gid_map"));
        if (!uidMap.open(QIODevice::WriteOnly) || !gidMap.open(QIODevice::WriteOnly)) {
            return QStringLiteral("cannot map the user into its namespace");
        }
        uidMap.write(QByteArray::number(0) + ' ' + QByteArray::number(uid) + " 1");
        gidMap.write(QByteArray::number(0) + ' ' + QByteArray::number(gid) + " 1");
    }
    const int socketFd = socket(AF_INET, SOCK_DGRAM, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    const bool isUp = socketFd >= 0 && ioctl(socketFd, SIOCGIFFLAGS, &request) == 0 &&
                      (request.ifr_flags |= IFF_UP, ioctl(socketFd, SIOCSIFFLAGS, &request) == 0);
    if (socketFd >= 0) {
        close(socketFd);
    }
    return isUp ? QString() : QStringLiteral("cannot raise the namespace's loopback interface");
}

// libnice leaves loopback out of its gathering; naming 127.0.0.1 as the agent's one local address
// lets two peers on this machine meet. Only a test does this.
void useLoopbackOnly(void* webrtc, void*) {
    void* nice = dlopen("libnice.so.10", RTLD_NOW);
    using AddLocal = int (*)(void* agent, const void* address);
    using SetAddress = int (*)(void* address, const char* text);
    using InitAddress = void (*)(void* address);
    auto addLocal = reinterpret_cast<AddLocal>(dlsym(nice, "nice_agent_add_local_address"));
    auto setAddress = reinterpret_cast<SetAddress>(dlsym(nice, "nice_address_set_from_string"));
    auto initAddress = reinterpret_cast<InitAddress>(dlsym(nice, "nice_address_init"));
    QVERIFY(addLocal != nullptr && setAddress != nullptr && initAddress != nullptr);
    GObject* ice = nullptr;
    g_object_get(webrtc, "ice-agent", &ice, nullptr);
    QVERIFY(ice != nullptr);
    GObject* agent = nullptr;
    g_object_get(ice, "agent", &agent, nullptr);
    QVERIFY(agent != nullptr);
    // Larger than a NiceAddress (a sockaddr_in6 and a little more).
    alignas(16) unsigned char address[128] = {};
    initAddress(address);
    QVERIFY(setAddress(address, "127.0.0.1"));
    QVERIFY(addLocal(agent, address));
    g_object_unref(agent);
    g_object_unref(ice);
}

bool isGstreamerMapped() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libgstreamer-1.0");
}

// What a peer told the test.
struct Recorder : media::PeerListener {
    std::function<void(const std::string&, const std::string&)> onDescription;
    std::function<void(int, const std::string&)> onCandidate;
    bool isConnected = false;
    std::optional<std::string> failure;
    int frameCalls = 0;

    void localDescription(const std::string& type, const std::string& sdp) override {
        if (onDescription) {
            onDescription(type, sdp);
        }
    }
    void localCandidate(int mediaLine, const std::string& candidate) override {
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
    void read(const media::FrameView& frame) override {
        image =
            QImage(frame.bits, frame.width, frame.height, frame.bytesPerLine, QImage::Format_RGB32).copy();
    }
};

// A virtual display for the host, closed with the test.
class VirtualDisplay {
public:
    bool start() {
        m_server.start(QStringLiteral("Xvfb"),
                       {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                        QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                        QStringLiteral("640x480x24")});
        if (!m_server.waitForStarted(5000)) {
            return false;
        }
        while (!m_server.canReadLine() && m_server.waitForReadyRead(10000)) {
        }
        const QByteArray number = m_server.readLine().trimmed();
        m_name = number.isEmpty() ? QString() : QStringLiteral(":") + QString::fromLatin1(number);
        return !m_name.isEmpty();
    }
    // Fills the screen with `picture` (the size of the screen).
    bool show(const QImage& picture, const QString& folder) {
        const QString file = folder + QStringLiteral("/screen.png");
        if (!picture.save(file)) {
            return false;
        }
        QProcess display;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), m_name);
        display.setProcessEnvironment(environment);
        display.start(QStringLiteral("display"), {QStringLiteral("-window"), QStringLiteral("root"), file});
        return display.waitForFinished(10000) && display.exitStatus() == QProcess::NormalExit;
    }
    const QString& name() const { return m_name; }
    ~VirtualDisplay() {
        m_server.terminate();
        m_server.waitForFinished(5000);
    }

private:
    QProcess m_server;
    QString m_name;
};

// A screen of 640x480 with a QR code of `token` in its middle.
QImage screenWithQr(const QString& token) {
    QImage screen(640, 480, QImage::Format_RGB32);
    screen.fill(Qt::white);
    const QImage code = QrSymbol::encode(token).toImage(8, 4);
    QPainter painter(&screen);
    painter.drawImage((screen.width() - code.width()) / 2, (screen.height() - code.height()) / 2, code);
    return screen;
}

// The program's maker, with ICE kept on loopback.
std::unique_ptr<media::Peer> loopbackPeer(const media::PeerOptions& options, media::PeerListener& listener,
                                          QString* error) {
    media::PeerOptions onLoopback = options;
    onLoopback.prepareWebrtc = &useLoopbackOnly;
    return LiveMediaLibrary::createPeer(onLoopback, listener, error);
}

// A desk on the test's server, with its own client and registry carrying live media.
struct Desk {
    Desk(const QString& deskId, quint16 port) {
        service.setLogSink([](const QString&) {});
        service.configure(deskId, QStringLiteral("127.0.0.1"), port);
        service.connect();
        registry.setLiveMedia(&loopbackPeer);
    }

    SignalingService service;
    CallRegistry registry{service};
    QSignalSpy incoming{&service, &SignalingService::onIncomingCall};
};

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
        media::PeerOptions hostOptions;
        hostOptions.role = media::Role::Host;
        hostOptions.display = display.name().toStdString();
        hostOptions.prepareWebrtc = &useLoopbackOnly;
        media::PeerOptions viewerOptions;
        viewerOptions.role = media::Role::Viewer;
        viewerOptions.prepareWebrtc = &useLoopbackOnly;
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

        hostEvents.onDescription = [&](const std::string& type, const std::string& sdp) {
            QVERIFY(!viewer->setRemoteDescription(type, "v=0\r\nm=audio 9 RTP/AVP 0\r\n"));
            QVERIFY(!viewer->setRemoteDescription("answer", sdp));
            QVERIFY(!viewer->addRemoteCandidate(0, "candidate:1 1 UDP 1 127.0.0.1 4000 typ host; rm -rf"));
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
        CopyFrame frame;
        QTRY_VERIFY_WITH_TIMEOUT(viewerEvents.frameCalls > 0 && viewer->readLatestFrame(frame) &&
                                     test::readQrCodes(frame.image).contains(token),
                                 15000);
        QCOMPARE(frame.image.size(), QSize(640, 480));
        QVERIFY(viewer->framesDecoded() >= static_cast<std::uint64_t>(viewerEvents.frameCalls));
        QCOMPARE(viewer->droppedMessages(), 5);
        QCOMPARE(host->droppedMessages(), 0);
        QVERIFY(!hostEvents.failure && !viewerEvents.failure);
        QVERIFY(!host->readLatestFrame(frame));
    }

    // Two desks and the real server: after Accept the caller's live view shows the host's screen,
    // and the host's Stop ends it on both sides.
    void twoDesksShowTheHostsScreen() {
        VirtualDisplay display;
        QVERIFY2(display.start(), "Xvfb did not start");
        QTemporaryDir folder;
        const QString token = QString::number(QRandomGenerator::global()->generate64(), 36);
        QVERIFY(display.show(screenWithQr(token), folder.path()));
        // The host captures the display of its environment.
        const QByteArray previousDisplay = qgetenv("DISPLAY");
        qputenv("DISPLAY", display.name().toLocal8Bit());
        const auto restoreDisplay = qScopeGuard([&] { qputenv("DISPLAY", previousDisplay); });

        test::TemporaryAppData appData;
        test::SignalServerFixture server;
        Desk viewer(QStringLiteral("111111111"), server.port());
        Desk host(QStringLiteral("222222222"), server.port());
        QTRY_VERIFY(viewer.service.isConnected() && host.service.isConnected());

        std::shared_ptr<CallSession> call =
            viewer.registry.startSession({.target = QStringLiteral("Desk 222 222 222"),
                                          .ip = QStringLiteral("222222222"),
                                          .protocol = QStringLiteral("Remote Desktop"),
                                          .sessionId = std::nullopt,
                                          .isHost = false,
                                          .isIncoming = false});
        RemoteSessionDialog callerDialog(call);
        callerDialog.show();
        auto* view =
            dynamic_cast<LiveScreenView*>(callerDialog.findChild<QWidget*>(QStringLiteral("liveView")));
        QVERIFY(view != nullptr);
        QTRY_COMPARE(host.incoming.size(), 1);
        std::shared_ptr<CallSession> hosted =
            host.registry.ring(host.incoming.at(0).at(0).value<IncomingCall>());
        QVERIFY(!view->isShowingScreen());
        QVERIFY(hosted->accept());
        RemoteSessionDialog hostDialog(hosted);
        hostDialog.show();
        QTRY_VERIFY(call->media() != nullptr && hosted->media() != nullptr);
        QCOMPARE(call->media()->role(), media::Role::Viewer);
        QCOMPARE(hosted->media()->role(), media::Role::Host);

        // What the caller's panel paints, read back as a user would see it.
        auto* screen = view->findChild<QWidget*>(QStringLiteral("remoteScreen"));
        QTRY_VERIFY_WITH_TIMEOUT(
            view->isShowingScreen() && test::readQrCodes(screen->grab().toImage()).contains(token), 15000);
        QVERIFY(call->media()->isConnected() && hosted->media()->isConnected());
        QCOMPARE(call->media()->droppedMessages(), 0);
        QVERIFY(!view->isShowingBanner());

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
        QTRY_COMPARE(call->state().errorText(),
                     std::optional(QStringLiteral("Session ended by remote device.")));
        QCOMPARE(call->media(), nullptr);
    }

    // The other party may name only so many candidates; the rest are dropped, not dialled.
    void candidatesAreCapped() {
        Recorder events;
        media::PeerOptions options;
        options.prepareWebrtc = &useLoopbackOnly;
        std::unique_ptr<media::Peer> viewer = LiveMediaLibrary::createPeer(options, events);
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
        media::PeerOptions options;
        options.role = media::Role::Viewer;
        options.prepareWebrtc = &useLoopbackOnly;
        QString error;
        std::unique_ptr<media::Peer> viewer = LiveMediaLibrary::createPeer(options, events, &error);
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
    QApplication app(argc, argv);
    TestLiveMedia test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_live_media.moc"
