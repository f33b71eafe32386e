#include "raw_web_socket_peer.h"
#include "services/plain_web_socket.h"

#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <memory>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

using kelvor::PlainWebSocket;
using kelvor::test::RawWebSocketPeer;

namespace {

constexpr std::size_t kCap = 64 * 1024;

QUrl addressOf(const RawWebSocketPeer& peer) {
    return QUrl(QStringLiteral("ws://127.0.0.1:%1/desktop?deskId=1&name=a%20b").arg(peer.port()));
}

// A server frame: FIN and `opcode`, unmasked unless `masked`.
QByteArray serverFrame(quint8 opcode, const QByteArray& payload, bool masked = false) {
    QByteArray frame;
    frame.append(char(0x80 | opcode));
    frame.append(char((masked ? 0x80 : 0) | payload.size()));
    if (masked) {
        frame.append(4, '\0');
    }
    return frame + payload;
}

// Whether this process's TCP socket connected to the port sends small segments at once (Nagle's
// algorithm off); false when there is none.
bool sendsWithoutDelayTo(quint16 port) {
    for (int fd = 3; fd < 1024; ++fd) {
        sockaddr_in peer{};
        socklen_t length = sizeof(peer);
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0 && peer.sin_family == AF_INET &&
            ntohs(peer.sin_port) == port) {
            int noDelay = 0;
            socklen_t size = sizeof(noDelay);
            return getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, &size) == 0 && noDelay != 0;
        }
    }
    return false;
}

bool tlsBackendLoaded() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("opensslbackend");
}

// Everything a socket reports, in order.
struct Reports {
    explicit Reports(PlainWebSocket& socket) {
        QObject::connect(&socket, &PlainWebSocket::connected, [this] { events << "connected"; });
        QObject::connect(&socket, &PlainWebSocket::disconnected, [this] { events << "disconnected"; });
        QObject::connect(&socket, &PlainWebSocket::textMessageReceived,
                         [this](const QString& text) { events << "text:" + text; });
        QObject::connect(&socket, &PlainWebSocket::pong, [this] { events << "pong"; });
        QObject::connect(&socket, &PlainWebSocket::errorOccurred, [this] { events << "error"; });
    }
    QStringList events;
};

}  // namespace

class TestPlainWebSocket : public QObject {
    Q_OBJECT

private slots:
    void answersTheKeyAsTheRfcSays() {
        QCOMPARE(kelvor::webSocketAccept("dGhlIHNhbXBsZSBub25jZQ=="),
                 QByteArray("s3pPLMBiTxaQ9kYGzzhZRbK+xOo="));
    }

    void opensTalksAndAnswersPings() {
        RawWebSocketPeer peer;
        peer.setGreeting({"first", QByteArray("caf\xc3\xa9")});
        PlainWebSocket socket(kCap);
        Reports reports(socket);
        socket.open(addressOf(peer));
        QCOMPARE(socket.state(), QAbstractSocket::ConnectingState);
        QTRY_COMPARE(reports.events,
                     QStringList({"connected", "text:first", QString::fromUtf8("text:café")}));
        QCOMPARE(peer.requestTargets(), QStringList{"/desktop?deskId=1&name=a%20b"});
        QCOMPARE(socket.state(), QAbstractSocket::ConnectedState);
        QCOMPARE(socket.requestUrl(), addressOf(peer));
        // Each message is one small frame, sent at once: held for the acknowledgement of the one
        // before, a call took about 20 ms more to reach the other desk.
        QVERIFY(sendsWithoutDelayTo(peer.port()));

        socket.sendTextMessage(QStringLiteral("hello"));
        socket.sendTextMessage(QString(70000, QLatin1Char('x')));
        QTRY_COMPARE(peer.texts().size(), 2);
        QCOMPARE(peer.texts().first(), "hello");
        QCOMPARE(peer.texts().last().size(), 70000);

        socket.ping();
        QTRY_VERIFY(reports.events.contains("pong"));
        peer.sendRaw(serverFrame(0x9, "are you there"));
        QTRY_COMPARE(peer.pongs(), 1);
    }

    // Each side's close is answered, and what the server said stays readable.
    void closesWithCodeAndReason() {
        RawWebSocketPeer peer;
        PlainWebSocket socket(kCap);
        Reports reports(socket);
        socket.open(addressOf(peer));
        QTRY_COMPARE(reports.events, QStringList{"connected"});
        peer.closeNewest(4000, "going away now");
        QTRY_VERIFY(reports.events.contains("disconnected"));
        QCOMPARE(socket.closeCode(), 4000);
        QCOMPARE(socket.closeReason(), "going away now");
        QCOMPARE(socket.state(), QAbstractSocket::UnconnectedState);

        PlainWebSocket second(kCap);
        Reports secondReports(second);
        second.open(addressOf(peer));
        QTRY_COMPARE(secondReports.events, QStringList{"connected"});
        second.close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("second challenge"));
        QTRY_COMPARE(peer.closeCodes(), QList<int>{1008});
        QTRY_COMPARE(secondReports.events, QStringList({"connected", "disconnected"}));
        // Nothing goes out after the close.
        second.sendTextMessage(QStringLiteral("late"));
        second.ping();
        QTest::qWait(50);
        QVERIFY(peer.texts().isEmpty());
        QCOMPARE(peer.pings(), 0);
    }

    // Whatever a server must never send ends the link with the matching close.
    void refusesWhatNoServerSends_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("code");
        QTest::newRow("masked frame") << serverFrame(0x1, "x", true) << 1002;
        QTest::newRow("reserved bit") << QByteArray("\xc1\x01x", 3) << 1002;
        QTest::newRow("unknown opcode") << serverFrame(0x3, "x") << 1002;
        QTest::newRow("close code 1006") << serverFrame(0x8, QByteArray("\x03\xee", 2)) << 1002;
        QTest::newRow("text not UTF-8") << serverFrame(0x1, "\xff") << 1007;
        QTest::newRow("past the cap") << QByteArray("\x81\x7f\x00\x00\x00\x00\x00\x01\x00\x01", 10) << 1009;
    }

    void refusesWhatNoServerSends() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, code);
        RawWebSocketPeer peer;
        PlainWebSocket socket(kCap);
        Reports reports(socket);
        socket.open(addressOf(peer));
        QTRY_COMPARE(reports.events, QStringList{"connected"});
        peer.sendRaw(bytes + serverFrame(0x1, "after"));
        QTRY_COMPARE(reports.events, QStringList({"connected", "disconnected"}));
        QCOMPARE(int(socket.closeCode()), code);
        QTRY_COMPARE(peer.closeCodes(), QList<int>{code});
    }

    // The megabytes of TLS are mapped for wss:// only. No test before this one dials wss://:
    // once loaded, they stay.
    void loadsTlsForSecureAddressesOnly() {
        RawWebSocketPeer peer;
        const std::unique_ptr<kelvor::SignalChannel> plain(
            kelvor::SignalChannel::create(addressOf(peer), kCap, nullptr));
        QVERIFY(qobject_cast<PlainWebSocket*>(plain.get()) != nullptr);
        QSignalSpy connected(plain.get(), &kelvor::SignalChannel::connected);
        plain->open(addressOf(peer));
        QTRY_COMPARE(connected.size(), 1);
        QVERIFY(!tlsBackendLoaded());

        const std::unique_ptr<kelvor::SignalChannel> secure(
            kelvor::SignalChannel::create(QUrl(QStringLiteral("wss://127.0.0.1:1/")), kCap, nullptr));
        QVERIFY(qobject_cast<PlainWebSocket*>(secure.get()) == nullptr);
        QVERIFY(tlsBackendLoaded());
    }

    // Nothing listens: the end and the socket's error are both reported.
    void reportsARefusedConnection() {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const quint16 port = probe.serverPort();
        probe.close();
        PlainWebSocket socket(kCap);
        Reports reports(socket);
        socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(port)));
        QTRY_COMPARE(reports.events, QStringList({"disconnected", "error"}));
        QCOMPARE(socket.state(), QAbstractSocket::UnconnectedState);
    }

    // Closing before the upgrade drops the link at once.
    void closesAnOpeningAtOnce() {
        RawWebSocketPeer peer;
        peer.setIgnoreHandshakes(true);
        PlainWebSocket socket(kCap);
        Reports reports(socket);
        socket.open(addressOf(peer));
        QTRY_COMPARE(peer.arrivalsMs().size(), 1);
        socket.close(QWebSocketProtocol::CloseCodeNormal, {});
        QCOMPARE(socket.state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(reports.events, QStringList{"disconnected"});
    }
};

QTEST_GUILESS_MAIN(TestPlainWebSocket)
#include "test_plain_web_socket.moc"
