#include "protocol/message_codec.h"
#include "services/media_negotiation.h"

#include <QTest>

using kelvor::MediaNegotiation;

namespace {

// A frame as the desk reads it from the server.
std::optional<MediaNegotiation> received(const std::string& frame) {
    const kelvor::protocol::ServerMessage message = kelvor::protocol::decodeServerMessage(frame);
    const auto* relayed = std::get_if<kelvor::protocol::Relayed>(&message);
    return relayed != nullptr ? kelvor::decodeNegotiation(*relayed) : std::nullopt;
}

}  // namespace

class TestMediaNegotiation : public QObject {
    Q_OBJECT

private slots:
    // What one desk sends is what the other reads, through the server's own decoder.
    void roundTrips_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("mediaLine");
        QTest::newRow("offer") << int(MediaNegotiation::Kind::Offer) << 0;
        QTest::newRow("answer") << int(MediaNegotiation::Kind::Answer) << 0;
        QTest::newRow("candidate") << int(MediaNegotiation::Kind::Candidate) << 1;
    }
    void roundTrips() {
        QFETCH(int, kind);
        QFETCH(int, mediaLine);
        MediaNegotiation sent;
        sent.kind = MediaNegotiation::Kind(kind);
        sent.sessionId = QStringLiteral("s-1");
        if (sent.kind == MediaNegotiation::Kind::Candidate) {
            sent.mediaLine = mediaLine;
            sent.candidate = "candidate:1 1 UDP 1 127.0.0.1 4000 typ host";
        } else {
            sent.sdp = "v=0\r\nm=video 9 UDP/TLS/RTP/SAVPF 96\r\n";
            sent.signature = std::string(64, '\x9c');
        }
        QCOMPARE(received(kelvor::encodeNegotiation(sent)), std::optional(sent));
    }

    // A signature that is not one reads as none, which the session then refuses as missing.
    void readsOnlyASignatureOfItsLength_data() {
        QTest::addColumn<QByteArray>("member");
        QTest::addColumn<bool>("isRead");
        const auto signature = [](const QByteArray& text) {
            return QByteArray("\"fingerprintSignature\":\"") + text + QByteArray("\"");
        };
        QTest::newRow("64 bytes") << signature(QByteArray(64, '\x9c').toBase64()) << true;
        QTest::newRow("missing") << QByteArray("\"other\":1") << false;
        QTest::newRow("63 bytes") << signature(QByteArray(63, 'x').toBase64()) << false;
        QTest::newRow("65 bytes") << signature(QByteArray(65, 'x').toBase64()) << false;
        QTest::newRow("not base64") << signature(QByteArray(88, '*')) << false;
        QTest::newRow("oversized") << signature(QByteArray(40000, 'A')) << false;
        QTest::newRow("not a string") << QByteArray("\"fingerprintSignature\":[1]") << false;
    }
    void readsOnlyASignatureOfItsLength() {
        QFETCH(QByteArray, member);
        QFETCH(bool, isRead);
        const auto answer =
            received((QByteArray("{\"type\":\"answer\",\"sessionId\":\"s\",\"sdp\":\"v=0\",") + member + "}")
                         .toStdString());
        QVERIFY(answer);
        QCOMPARE(answer->signature, isRead ? std::string(64, '\x9c') : std::string());
    }

    void refusesMalformed_data() {
        QTest::addColumn<QByteArray>("frame");
        QTest::newRow("offer without sdp") << QByteArray(R"({"type":"offer","sessionId":"s"})");
        QTest::newRow("sdp not a string") << QByteArray(R"({"type":"answer","sessionId":"s","sdp":7})");
        QTest::newRow("candidate without index")
            << QByteArray(R"({"type":"candidate","sessionId":"s","candidate":"c"})");
        QTest::newRow("negative index")
            << QByteArray(R"({"type":"candidate","sessionId":"s","sdpMLineIndex":-1,"candidate":"c"})");
        QTest::newRow("index past 255")
            << QByteArray(R"({"type":"candidate","sessionId":"s","sdpMLineIndex":256,"candidate":"c"})");
        QTest::newRow("fractional index")
            << QByteArray(R"({"type":"candidate","sessionId":"s","sdpMLineIndex":0.5,"candidate":"c"})");
        QTest::newRow("candidate not a string")
            << QByteArray(R"({"type":"candidate","sessionId":"s","sdpMLineIndex":0,"candidate":[]})");
        // Not carried through the server.
        QTest::newRow("input") << QByteArray(R"({"type":"input","sessionId":"s","sdp":"x"})");
        QTest::newRow("ready") << QByteArray(R"({"type":"ready","sessionId":"s"})");
    }
    void refusesMalformed() {
        QFETCH(QByteArray, frame);
        QCOMPARE(received(frame.toStdString()), std::nullopt);
    }

    void readsTheHighestIndex() {
        const auto candidate =
            received(R"({"type":"candidate","sessionId":"s","sdpMLineIndex":255,"candidate":"c"})");
        QVERIFY(candidate);
        QCOMPARE(candidate->mediaLine, 255);
    }
};

QTEST_GUILESS_MAIN(TestMediaNegotiation)
#include "test_media_negotiation.moc"
