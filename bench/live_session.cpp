// A live session end to end: a host process capturing an X display and a viewer process decoding
// it, on loopback inside a network namespace of their own, several sessions in turn. Per session
// it prints the frames delivered, their capture-to-read age (p50, p95), the bitrate on the wire,
// the CPU of each side and each side's RSS while live and after the session ended.
// Usage: live_session DISPLAY [SECONDS] [SESSIONS]
#include "bench_measures.h"
#include "protocol/media_fingerprint.h"
#include "services/live_media.h"
#include "services/live_media_library.h"
#include "services/live_stats.h"
#include "support/loopback_network.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace kelvor;

namespace {

// Forks into two processes joined by a socket pair: the child captures, the parent views and
// prints the table. Each wraps its end in a Link, which hands signaling lines to the current
// Side's peer and queues the words that drive the run. For each session the viewer sends start,
// measure, stop and end; the host answers stop with its live figures and end with its memory after
// teardown. Waiting is done by running a Qt event loop, because the Link reads its socket only
// while one runs.
double cpuSeconds() {
    rusage usage{};
    // RUSAGE_SELF covers all threads of this process, so the share worked out from it can pass
    // 100%.
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Bytes received on loopback: in this namespace, all the session's traffic. (/sys/class/net shows
// the namespace that mounted it, /proc/net/dev the process's own.)
double loopbackBytes() {
    QFile file(QStringLiteral("/proc/net/dev"));
    if (!file.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.startsWith("lo:")) {
            // The first figure after "lo:" is the received byte count; simplified() collapses the
            // padding so that it lands at index 0.
            return trimmed.mid(3).simplified().split(' ').value(0).toDouble();
        }
    }
    return 0;
}

std::int64_t unixMicrosNow() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Tests the condition at once, then every 10 ms from a nested event loop. The result is the
// condition's state at the end, so one that comes true just at the timeout still counts.
bool waitUntil(const std::function<bool()>& isDone, int timeoutMs) {
    if (isDone()) {
        return true;
    }
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (isDone()) {
            loop.quit();
        }
    });
    poll.start(10);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return isDone();
}

// Runs the event loop instead of sleeping, so link lines and timers are still handled during the
// pause.
void pause(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Lines between the two processes: "D type sdp", "C line candidate", or a word of the run.
class Link {
public:
    explicit Link(int fd) : m_fd(fd), m_notifier(fd, QSocketNotifier::Read) {
        QObject::connect(&m_notifier, &QSocketNotifier::activated, [this] { read(); });
    }
    // A newline ends a message, so those inside an SDP are escaped: "v=0" with CR and LF, five
    // characters, goes out as seven plus the closing newline. The loop is there because write may
    // take only part of the data.
    void send(const std::string& line) {
        std::string escaped;
        for (char c : line) {
            escaped += c == '\n' ? std::string("\\n") : c == '\r' ? std::string("\\r") : std::string(1, c);
        }
        escaped += '\n';
        const char* data = escaped.data();
        std::size_t left = escaped.size();
        while (left > 0) {
            const ssize_t written = write(m_fd, data, left);
            if (written <= 0) {
                return;
            }
            data += written;
            left -= static_cast<std::size_t>(written);
        }
    }
    std::function<void(const std::string&)> onMedia;
    std::deque<std::string> words;

private:
    void read() {
        char buffer[65536];
        const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
        if (got <= 0) {
            // At end of stream the socket stays readable, and an enabled notifier would fire
            // without pause.
            m_notifier.setEnabled(false);
            return;
        }
        // A read can end in the middle of a line; the remainder stays in m_pending until its
        // newline arrives.
        m_pending.append(buffer, static_cast<std::size_t>(got));
        for (std::size_t end = m_pending.find('\n'); end != std::string::npos; end = m_pending.find('\n')) {
            std::string line;
            for (std::size_t i = 0; i < end; ++i) {
                if (m_pending[i] == '\\' && i + 1 < end &&
                    (m_pending[i + 1] == 'n' || m_pending[i + 1] == 'r')) {
                    line += m_pending[++i] == 'n' ? '\n' : '\r';
                } else {
                    line += m_pending[i];
                }
            }
            m_pending.erase(0, end + 1);
            // Media lines go to the handler at once and are dropped when no Side has set one;
            // other lines wait in the queue for takeWord.
            if (line.rfind("D ", 0) == 0 || line.rfind("C ", 0) == 0) {
                if (onMedia) {
                    onMedia(line);
                }
            } else {
                words.push_back(line);
            }
        }
    }

    int m_fd;
    QSocketNotifier m_notifier;
    std::string m_pending;
};

// Gives the oldest queued word, or an empty string on timeout. An empty string matches no word of
// the run, so it ends the loops in runHost.
std::string takeWord(Link& link, int timeoutMs) {
    if (!waitUntil([&] { return !link.words.empty(); }, timeoutMs)) {
        return {};
    }
    std::string word = link.words.front();
    link.words.pop_front();
    return word;
}

// One side's peer, with its messages going over the link.
struct Side : media::PeerListener {
    // If no peer can be made, peer stays null and no handler is set, so the caller has to test
    // peer before using it.
    Side(Link& link, media::Role role, const std::string& display) : link(link) {
        media::PeerOptions options;
        options.role = role;
        options.display = display;
        options.loopbackOnly = true;
        QString error;
        peer = LiveMediaLibrary::createPeer(options, *this, &error);
        if (!peer) {
            std::fprintf(stderr, "no peer: %s\n", qPrintable(error));
            return;
        }
        // Set before start(), so that replies to what the peer sends find a handler. In "D offer
        // v=0..." the space is found at 7, which gives "offer" and then the text from 8 on.
        link.onMedia = [this](const std::string& line) {
            const std::size_t space = line.find(' ', 2);
            const std::string first = line.substr(2, space - 2);
            const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
            if (line[0] == 'D') {
                // Kept before the peer gets the description, since connected() compares the
                // presented certificate with it.
                remoteFingerprint = protocol::descriptionFingerprint(rest);
                peer->setRemoteDescription(first, rest);
            } else {
                peer->addRemoteCandidate(std::stoi(first), rest);
            }
        };
        peer->start();
    }
    // The Link outlives each Side, and its handler holds this pointer. The body runs before the
    // members are destroyed, so no line can reach a peer that is gone.
    ~Side() override { link.onMedia = nullptr; }

    void localDescription(const std::string& type, const std::string& sdp) override {
        link.send("D " + type + " " + sdp);
    }
    void localCandidate(int mediaLine, const std::string& candidate) override {
        link.send("C " + std::to_string(mediaLine) + " " + candidate);
    }
    // As a desk does: the other end is let in once it presents the certificate its description
    // named (the desks also sign that; the cost is a signature a session).
    void connected() override {
        if (!remoteFingerprint ||
            protocol::certificateFingerprint(peer->remoteCertificate()) != remoteFingerprint) {
            // Also reached when no description has named a fingerprint. The remote is then not
            // admitted, and the viewer's wait for a picture ends on the failure text.
            failure = "the other end presented another certificate";
            return;
        }
        peer->admitRemote();
        isConnected = true;
    }
    void failed(const std::string& reason) override { failure = reason; }
    void frameArrived() override {
        if (onFrame) {
            onFrame();
        }
    }

    Link& link;
    std::unique_ptr<media::Peer> peer;
    bool isConnected = false;
    std::optional<std::string> remoteFingerprint;
    std::string failure;
    std::function<void()> onFrame;
};

// Reads only the capture stamp: the age a painted picture would show.
struct StampReader : media::FrameReader {
    std::int64_t captureUnixMicros = 0;
    void read(const media::FrameView& frame) override { captureUnixMicros = frame.captureUnixMicros; }
};

// One round of the outer loop is one session. Within it, measure and stop are served until another
// word comes, normally end; the peer is then torn down. Any word but start, such as done or the
// empty string of a timeout, finishes the host.
int runHost(Link& link, const std::string& display) {
    for (std::string word = takeWord(link, 600000); word == "start"; word = takeWord(link, 600000)) {
        auto side = std::make_unique<Side>(link, media::Role::Host, display);
        double cpuAtStart = 0;
        for (word = takeWord(link, 60000); word == "measure" || word == "stop";
             word = takeWord(link, 60000)) {
            if (word == "measure") {
                // Taken on measure, so that connecting and the warm-up are not charged to the
                // session.
                cpuAtStart = cpuSeconds();
            } else {
                link.send("host " + std::to_string(cpuSeconds() - cpuAtStart) + " " +
                          std::to_string(bench::residentMiB()));
            }
        }
        // The peer has to be gone before memory is read again, or the figure would still include
        // the live session.
        side.reset();
        pause(2000);
        link.send("host-after " + std::to_string(bench::residentMiB()));
    }
    return 0;
}

int runViewer(Link& link, int seconds, int sessions) {
    std::printf(
        "session fps  p50_ms p95_ms kbit/s host_cpu%% viewer_cpu%% host_rss_live host_rss_after "
        "viewer_rss_live viewer_rss_after (MiB)\n");
    for (int session = 1; session <= sessions; ++session) {
        // Sent before this side's own peer is built, so that the host sets up its peer for the
        // same session.
        link.send("start");
        auto side = std::make_unique<Side>(link, media::Role::Viewer, "");
        if (!side->peer) {
            return 1;
        }
        // Stays empty if no frame gave a usable age; the table then shows -1 for both percentiles.
        std::vector<double> ages;
        bool isMeasuring = false;
        side->onFrame = [&] {
            StampReader reader;
            // Frames from the warm-up are left out by the flag. Both processes run on one machine
            // and share its system clock, so a capture stamp can be set against the time here.
            if (isMeasuring && side->peer->readLatestFrame(reader)) {
                if (const std::optional<int> age =
                        captureLatencyMs(reader.captureUnixMicros, unixMicrosNow())) {
                    ages.push_back(*age);
                }
            }
        };
        // Ends on the first decoded frame, a failure or 20 s. The failure is tested again
        // afterwards because a picture and a failure can both be present.
        if (!waitUntil([&] { return side->peer->framesDecoded() > 0 || !side->failure.empty(); }, 20000) ||
            !side->failure.empty()) {
            std::fprintf(stderr, "no picture: %s\n", side->failure.c_str());
            return 1;
        }
        // Past the first key frame and the sender reports that stamp the pictures.
        pause(3000);
        isMeasuring = true;
        link.send("measure");
        const double cpuAtStart = cpuSeconds();
        const double bytesAtStart = loopbackBytes();
        const std::uint64_t framesAtStart = side->peer->framesDecoded();
        QElapsedTimer clock;
        clock.start();
        pause(seconds * 1000);
        // The measured time, not the nominal one, is the divisor, as the pause can overrun. For
        // example, 2,500,000 bytes in 10 s make 2000 kbit/s, and 1.5 s of CPU make 15%.
        const double elapsed = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        const double frames = static_cast<double>(side->peer->framesDecoded() - framesAtStart);
        const double cpu = cpuSeconds() - cpuAtStart;
        const double bytes = loopbackBytes() - bytesAtStart;
        const double viewerLive = bench::residentMiB();
        isMeasuring = false;
        // The host's CPU interval runs from receiving measure to receiving stop, so it matches the
        // viewer's but for the delay of the messages.
        link.send("stop");
        const std::string host = takeWord(link, 10000);
        link.send("end");
        side.reset();
        pause(2000);
        const double viewerAfter = bench::residentMiB();
        // The host pauses 2 s after its teardown before it sends this, well within the 10 s
        // allowed.
        const std::string hostAfter = takeWord(link, 10000);
        double hostCpu = 0;
        double hostLive = 0;
        double hostRssAfter = 0;
        // If a word did not come in time the text is empty, nothing is parsed and the figures stay
        // 0.
        std::sscanf(host.c_str(), "host %lf %lf", &hostCpu, &hostLive);
        std::sscanf(hostAfter.c_str(), "host-after %lf", &hostRssAfter);
        // Loopback counts each packet once, received.
        std::printf("%7d %4.1f %6.0f %6.0f %6.0f %8.1f %11.1f %13.1f %14.1f %15.1f %16.1f\n", session,
                    frames / elapsed, ages.empty() ? -1.0 : bench::percentile(ages, 0.5),
                    ages.empty() ? -1.0 : bench::percentile(ages, 0.95), bytes * 8 / elapsed / 1000,
                    hostCpu * 100 / elapsed, cpu * 100 / elapsed, hostLive, hostRssAfter, viewerLive,
                    viewerAfter);
        // Shows each row as its session ends, even when the output goes to a pipe or file.
        std::fflush(stdout);
    }
    // Lets the host leave its outer loop at once; it would otherwise wait up to ten minutes for a
    // word, and main waits for it to exit.
    link.send("done");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: live_session DISPLAY [SECONDS] [SESSIONS]\n");
        return 2;
    }
    const std::string display = argv[1];
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 10;
    const int sessions = argc > 3 ? std::atoi(argv[3]) : 3;
    // Before any thread exists, and before the two sides part.
    if (const QString reason = test::enterOwnNetwork(); !reason.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(reason));
        return 1;
    }
    int pair[2];
    // Made before the fork so that both processes inherit it. Each then closes the end it does not
    // use, so that a read sees end of stream once the other side has closed.
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) {
        return 1;
    }
    const pid_t child = fork();
    if (child < 0) {
        return 1;
    }
    // Built after the fork, so each process has an event loop state of its own, and before the
    // Link, whose notifier needs it.
    QCoreApplication app(argc, argv);
    if (child == 0) {
        close(pair[0]);
        Link link(pair[1]);
        return runHost(link, display);
    }
    close(pair[1]);
    int result = 0;
    {
        // The inner scope destroys the Link and its notifier before the descriptor they watch is
        // closed.
        Link link(pair[0]);
        result = runViewer(link, seconds, sessions);
    }
    close(pair[0]);
    waitpid(child, nullptr, 0);
    return result;
}
