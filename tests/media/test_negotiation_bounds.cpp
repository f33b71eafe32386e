#include "media/loopback_ice.h"
#include "media/negotiation_bounds.h"

#include <QTest>

using namespace kelvor::media;

namespace {

// The shape of a host's offer: one bundled video line and one data line.
std::string description(const std::string& mediaLines) {
    return "v=0\r\no=- 1 0 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\na=group:BUNDLE video0 application1\r\n" +
           mediaLines;
}

const std::string kVideo =
    "m=video 9 UDP/TLS/RTP/SAVPF 96\r\nc=IN IP4 0.0.0.0\r\na=rtpmap:96 VP8/90000\r\n"
    "a=fingerprint:sha-256 AB:CD\r\na=ice-ufrag:abcd\r\na=ice-pwd:abcdefgh\r\n";
const std::string kData = "m=application 0 UDP/DTLS/SCTP webrtc-datachannel\r\na=sctp-port:5000\r\n";

}  // namespace

class TestNegotiationBounds : public QObject {
    Q_OBJECT

private slots:
    void descriptions_data() {
        QTest::addColumn<QByteArray>("sdp");
        QTest::addColumn<bool>("isAcceptable");
        const auto row = [](const char* name, const std::string& sdp, bool ok) {
            QTest::newRow(name) << QByteArray::fromStdString(sdp) << ok;
        };
        row("video and data", description(kVideo + kData), true);
        row("video alone, LF only", "v=0\no=- 1 0 IN IP4 0.0.0.0\nm=video 9 UDP/TLS/RTP/SAVPF 96\n", true);
        row("empty", "", false);
        row("no version first", "o=- 1 0 IN IP4 0.0.0.0\r\n" + kVideo, false);
        row("data without video", description(kData), false);
        row("an audio line", description(kVideo + "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\n"), false);
        row("video twice", description(kVideo + kVideo), false);
        row("three media lines", description(kVideo + kData + kData), false);
        row("a line without its equals sign", description(kVideo + "garbage\r\n"), false);
        row("an upper-case key", description(kVideo + "X=1\r\n"), false);
        row("a control character", description(kVideo + "a=x\x01y\r\n"), false);
        row("a NUL", description(kVideo) + std::string(1, '\0'), false);
        row("a line at its cap", description(kVideo + "a=" + std::string(kMaxDescriptionLineBytes - 2, 'x')),
            true);
        row("a line past its cap",
            description(kVideo + "a=" + std::string(kMaxDescriptionLineBytes - 1, 'x')), false);
        std::string full = description(kVideo + kData);
        while (full.size() + 10 <= kMaxDescriptionBytes) {
            full += "a=x:12345\n";
        }
        full += std::string(kMaxDescriptionBytes - full.size(), '\n');
        row("at the size cap", full, true);
        row("past the size cap", full + "\n", false);
    }
    void descriptions() {
        QFETCH(QByteArray, sdp);
        QFETCH(bool, isAcceptable);
        QCOMPARE(isAcceptableDescription(sdp.toStdString()), isAcceptable);
    }

    void candidates_data() {
        QTest::addColumn<int>("mediaLine");
        QTest::addColumn<QByteArray>("candidate");
        QTest::addColumn<bool>("isAcceptable");
        const auto row = [](const char* name, int line, const std::string& text, bool ok) {
            QTest::newRow(name) << line << QByteArray::fromStdString(text) << ok;
        };
        row("host udp", 0, "candidate:1 1 UDP 2015363327 127.0.0.1 40000 typ host", true);
        row("with a=", 0, "a=candidate:1 1 UDP 2015363327 127.0.0.1 40000 typ host", true);
        row("srflx with related address", 1,
            "candidate:2 1 udp 1677729535 203.0.113.7 5000 typ srflx raddr 10.0.0.2 rport 40000", true);
        row("tcp passive", 0, "candidate:3 1 TCP 1015021823 ::1 9 typ host tcptype passive", true);
        row("mDNS name", 0, "candidate:4 1 udp 2015363327 1f2e3d4c-aaaa-bbbb.local 40000 typ host", true);
        row("media line past the last", kMaxMediaLines, "candidate:1 1 UDP 1 127.0.0.1 40000 typ host",
            false);
        row("negative media line", -1, "candidate:1 1 UDP 1 127.0.0.1 40000 typ host", false);
        row("not a candidate", 0, "hello", false);
        row("empty", 0, "", false);
        row("too few fields", 0, "candidate:1 1 UDP 1 127.0.0.1 40000 typ", false);
        row("unknown transport", 0, "candidate:1 1 SCTP 1 127.0.0.1 40000 typ host", false);
        row("unknown type", 0, "candidate:1 1 UDP 1 127.0.0.1 40000 typ magic", false);
        row("port past 65535", 0, "candidate:1 1 UDP 1 127.0.0.1 65536 typ host", false);
        row("priority past 32 bits", 0, "candidate:1 1 UDP 4294967296 127.0.0.1 4000 typ host", false);
        row("component zero", 0, "candidate:1 0 UDP 1 127.0.0.1 4000 typ host", false);
        row("address with a slash", 0, "candidate:1 1 UDP 1 127.0.0.1/8 4000 typ host", false);
        row("a name that is not mDNS", 0, "candidate:1 1 UDP 1 example.org 4000 typ host", false);
        row("an extension without its value", 0, "candidate:1 1 UDP 1 127.0.0.1 4000 typ host generation",
            false);
        row("a line break inside", 0, "candidate:1 1 UDP 1 127.0.0.1 4000 typ host\r\na=x", false);
        // Extensions up to exactly the cap, then one byte more.
        std::string full = "candidate:1 1 UDP 1 127.0.0.1 4000 typ host";
        while (full.size() + 13 <= kMaxCandidateBytes) {
            full += " generation 0";
        }
        full += std::string(kMaxCandidateBytes - full.size(), '1');
        row("at the size cap", 0, full, true);
        row("past the size cap", 0, full + "1", false);
    }
    void candidates() {
        QFETCH(int, mediaLine);
        QFETCH(QByteArray, candidate);
        QFETCH(bool, isAcceptable);
        QCOMPARE(isAcceptableCandidate(mediaLine, candidate.toStdString()), isAcceptable);
    }

    // What a peer kept on loopback takes from the other party: an address as written, never a
    // name to resolve nor one outside 127.0.0.0/8 and ::1.
    void loopbackCandidates_data() {
        QTest::addColumn<QByteArray>("candidate");
        QTest::addColumn<bool>("isLoopback");
        const auto row = [](const char* name, const char* text, bool ok) {
            QTest::newRow(name) << QByteArray(text) << ok;
        };
        row("127.0.0.1", "candidate:1 1 UDP 2015363327 127.0.0.1 40000 typ host", true);
        row("with a=", "a=candidate:1 1 UDP 2015363327 127.0.0.1 40000 typ host", true);
        row("elsewhere in 127/8", "candidate:1 1 UDP 1 127.255.0.9 40000 typ host", true);
        row("::1", "candidate:3 1 TCP 1015021823 ::1 9 typ host tcptype passive", true);
        row("a private address", "candidate:1 1 UDP 1 10.77.0.2 40000 typ host", false);
        row("just past 127/8", "candidate:1 1 UDP 1 128.0.0.1 40000 typ host", false);
        row("::1 mapped from IPv4", "candidate:1 1 UDP 1 ::ffff:127.0.0.1 40000 typ host", false);
        row("a name that starts like it", "candidate:1 1 UDP 1 127.0.0.1.local 40000 typ host", false);
        row("srflx whose related address is loopback",
            "candidate:2 1 udp 1 203.0.113.7 5000 typ srflx raddr 127.0.0.1 rport 40000", false);
        row("no address", "candidate:1 1 UDP 1", false);
    }
    void loopbackCandidates() {
        QFETCH(QByteArray, candidate);
        QFETCH(bool, isLoopback);
        QCOMPARE(isLoopbackCandidate(candidate.toStdString()), isLoopback);
    }

    void shippedBounds() {
        QCOMPARE(kMaxDescriptionBytes, std::size_t{16 * 1024});
        QCOMPARE(kMaxCandidateBytes, std::size_t{512});
        QCOMPARE(kMaxMediaLines, 2);
    }
};

QTEST_GUILESS_MAIN(TestNegotiationBounds)
#include "test_negotiation_bounds.moc"
