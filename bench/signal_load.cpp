// Load for kelvor-signal over loopback: registers many desks, drives calls through the whole
// sequence (call-request, calling, incoming-call, call-accepted, offer, answer, hangup) and prints
// registrations per second, call set-up latency, message loss and the server's memory per desk.
// Against a cluster it dials each node in turn (or one balancer in front of them), reads each
// node's memory, and from the cluster's Redis its memory per desk, the commands the load cost it
// and every desk's node, named by its lease, to tell calls that crossed nodes.
// Calls start on a fixed schedule (open loop) by default, so a slow server cannot slow the offered
// load down and hide its own latency; --call-concurrency keeps a fixed number in flight instead.

#include <netinet/in.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "bench_desk_ids.h"
#include "bench_redis.h"
#include "desk_leases.h"
#include "protocol/desk_proof.h"
#include "protocol/message_codec.h"
#include "protocol/registration_target.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using Tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using ErrorCode = beast::error_code;

// Linux: let connect() pick the source port per destination, so one source address is not held
// to one port per socket at bind().
using BindAddressNoPort = asio::detail::socket_option::boolean<IPPROTO_IP, 24>;

// The kernel's search for a free source port slows down as one source address fills up, and that
// cost would land on the registration figure, so desks are spread thin over 127.0.0.x.
constexpr std::size_t kDesksPerSourceAddress = 4000;
// Deliveries a desk pair sees for one call: calling, incoming-call, call-accepted, offer, answer, hangup.
constexpr std::uint64_t kMessagesPerCall = 6;
// Set-ups slower than this are counted per second of the run, to show whether they come in bursts.
constexpr double kSlowSetUpMilliseconds = 5.0;
// Once every call has started, waiting ends when none has finished for this long.
constexpr std::chrono::seconds kStallLimit{5};
// Signature checks timed in one loop, so that the clock's own cost is spread over many of them.
constexpr int kVerifyRounds = 5000;

struct Settings {
    // Desks dial these ports on 127.0.0.1 in turn: one server or balancer, or each node of a cluster.
    std::vector<std::uint16_t> ports;
    std::size_t desks = 20000;
    std::size_t calls = 30000;
    // Calls started per second on schedule; unused when callConcurrency is set.
    std::size_t callRate = 1000;
    // Calls kept in flight, each started when one finishes; 0 = paced by callRate.
    std::size_t callConcurrency = 0;
    std::size_t connectConcurrency = 256;
    // The server processes whose memory and CPU are read: one, or each node, named in the same
    // order by nodeIds as in their leases.
    std::vector<int> serverPids;
    std::vector<std::string> nodeIds;
    // Seconds the desks are held after the calls, nothing else going on.
    int holdSeconds = 0;
    // Other processes the desks cost, read like the servers: a balancer, Redis.
    std::vector<std::pair<std::string, int>> others;
    // The cluster's Redis, empty for one server alone.
    std::string redisUrl;
    int seconds = 300;
    // The number of the first desk: its Desk ID is benchDeskId(firstDesk), the next one's follows.
    std::size_t firstDesk = 0;
    // Keys derived from the Desk IDs (benchKeyOf), for bindings filled in ahead of the run.
    bool seededKeys = false;
};

// Takes the number after the six characters of "VmRSS:"; strtol skips the blanks before it and
// stops at the unit. Returns -1 when the process has no readable status, for example because it
// has exited.
long residentKilobytes(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:")) {
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return -1;
}

// User plus system CPU time of a process so far, in seconds.
double cpuSeconds(int pid) {
    // The text is cut two characters past the last ')', which is where field 3 starts, so the loop
    // counts from 3 to keep the numbering of the proc format: 14 is user time and 15 is system
    // time.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Fields after the command name, which is in parentheses and may hold blanks.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    unsigned long long user = 0, system = 0;
    for (int index = 3; index <= 15 && fields >> field; ++index) {
        if (index == 14) {
            user = std::stoull(field);
        } else if (index == 15) {
            system = std::stoull(field);
        }
    }
    // Both fields are in clock ticks: at 100 ticks a second, 250 ticks come out as 2.5 seconds.
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// What the server spends checking one desk's proof: one signature over a proof message.
double verifyMicroseconds() {
    const auto key = *kelvor::protocol::DeskKey::generate();
    const std::string message = kelvor::protocol::proofMessage(
        {"127.0.0.1", 4001}, kelvor::protocol::DeskId("910000000"), kelvor::protocol::randomNonce());
    const std::string signature = key.sign(message);
    const std::string publicKey = key.publicKey();
    int valid = 0;
    const auto start = Clock::now();
    for (int round = 0; round < kVerifyRounds; ++round) {
        valid += kelvor::protocol::verifySignature(publicKey, message, signature) ? 1 : 0;
    }
    const double total = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    return valid == kVerifyRounds ? total / kVerifyRounds : -1;
}

// User plus system CPU time of this process so far, in seconds.
double ownCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& time) {
        return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Keeps the fraction, since many of the latencies measured here are below or near one millisecond.
double milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

// Sorts its own copy, so callers keep their samples in arrival order. The rank is rounded to the
// nearest index: 100 values at 0.99 give 0.99 * 99 + 0.5 = 98.51, so index 98, and a fraction of
// 1.0 gives the maximum. Empty input returns 0 first, because size() - 1 would wrap around.
double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[index];
}

// A server process's memory and CPU at one moment.
struct ServerSample {
    long kilobytes = -1;
    double cpu = 0;
};

// The cluster's Redis at one moment: its memory and the calls of each command so far.
struct RedisSample {
    long long usedMemory = -1;
    std::map<std::string, long long> calls;
};

// The commands Redis ran between two samples, busiest first; the bench's own INFO left out.
std::vector<std::pair<std::string, long long>> commandsRun(const RedisSample& before,
                                                           const RedisSample& after) {
    std::vector<std::pair<std::string, long long>> run;
    for (const auto& [name, count] : after.calls) {
        const auto earlier = before.calls.find(name);
        const long long delta = count - (earlier == before.calls.end() ? 0 : earlier->second);
        if (delta > 0 && name != "info") {
            run.emplace_back(name, delta);
        }
    }
    std::sort(run.begin(), run.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    return run;
}

long long commandCount(const RedisSample& before, const RedisSample& after) {
    long long total = 0;
    for (const auto& entry : commandsRun(before, after)) {
        total += entry.second;
    }
    return total;
}

std::string commandsBetween(const RedisSample& before, const RedisSample& after) {
    std::string text;
    for (const auto& [name, count] : commandsRun(before, after)) {
        text += (text.empty() ? "" : ", ") + std::to_string(count) + " " + name;
    }
    return text.empty() ? "none" : text;
}

// A report line's label, padded to where the figures start.
std::string label(std::string text) {
    text.resize(std::max<std::size_t>(text.size() + 1, 24), ' ');
    return text;
}

// Declared early because desks and load refer to each other: a desk reports what happens on its
// socket to Load, and Load tells desks what to send. The desk methods that call Load are defined
// below it.
class Load;

// One simulated desk: a WebSocket, a read always pending, a queue of frames to write.
class BenchDesk : public std::enable_shared_from_this<BenchDesk> {
public:
    BenchDesk(Load& load, std::size_t index, const std::string& deskId, bool seededKey, asio::io_context& io)
        : m_load(load)
        , m_index(index)
        , m_deskId(deskId)
        , m_key(seededKey ? kelvor::bench::benchKeyOf(deskId) : *kelvor::protocol::DeskKey::generate())
        , m_stream(io) {}

    void open(const asio::ip::address& source, std::uint16_t port);
    void send(std::string text);
    // Proves this desk's ID to the server, as a real desk does before anything else.
    void answer(const kelvor::protocol::Challenge& challenge) {
        // The signature covers the dialled server, the desk ID and the nonce of this challenge, so
        // it can't be prepared ahead. The signing runs on the load program's own thread and is
        // part of the measured registration time.
        send(kelvor::protocol::encode(
            kelvor::protocol::Proof{m_key.publicKey(),
                                    m_key.sign(kelvor::protocol::proofMessage(
                                        m_server, kelvor::protocol::DeskId(m_deskId), challenge.nonce)),
                                    m_server}));
    }
    std::size_t index() const { return m_index; }
    const std::string& deskId() const { return m_deskId; }
    bool isOpen() const { return m_open; }
    // Drops the TCP connection without a WebSocket closing handshake. The read still pending then
    // ends with an error that read() takes for an ordinary end, not for a failure.
    void close() {
        ErrorCode ignored;
        beast::get_lowest_layer(m_stream).socket().close(ignored);
    }

    // Which call this desk is in (or was in last), and whether that call is still going.
    std::size_t call = 0;
    // Set and tested on the caller only. Pairs stay the same for the whole run, so the caller's
    // flag speaks for both desks.
    bool inCall = false;

private:
    void read();
    void writeNext();

    Load& m_load;
    std::size_t m_index;
    std::string m_deskId;
    // What the desk dialled, which its proof names.
    kelvor::protocol::DialledServer m_server;
    kelvor::protocol::DeskKey m_key;
    websocket::stream<beast::tcp_stream> m_stream;
    // Holds one incoming message at a time; read() empties it before it asks for the next.
    beast::flat_buffer m_buffer;
    std::vector<std::string> m_queue;
    // True while a write is under way. A Beast stream allows one outstanding write at a time, so
    // send() only queues while this is set and the write's handler carries on with the queue.
    bool m_writing = false;
    bool m_open = false;
};

class Load {
public:
    explicit Load(Settings settings) : m_settings(settings) {}

    int run();
    void registered(BenchDesk& desk);
    void received(BenchDesk& desk, std::string_view text);
    void failed(BenchDesk& desk, const ErrorCode& error, const char* stage);

private:
    // Timeline of one call, shared by both desks of the pair. A time point left at its default
    // means "not yet", which setUpProgress() tests for; scheduled is filled in only when calls are
    // paced.
    struct Call {
        Clock::time_point scheduled, requested, calling, incoming;
        std::string sessionId;
        bool finished = false;
    };

    void openNextDesk();
    void paceCalls();
    // Returns false when the call's desk pair is still busy, and the call is skipped.
    bool startCall(std::size_t call);
    void startNextInLane();
    void finishCall(std::size_t call);
    void setUpProgress(Call& call);
    Clock::time_point scheduledStart(std::size_t call) const;
    bool paced() const { return m_settings.callConcurrency == 0; }
    bool deadlinePassed() const { return Clock::now() > m_deadline; }
    std::vector<ServerSample> sampleServers() const;
    RedisSample sampleRedis();
    // Reads every registered desk's lease, which names its node.
    void locateDesks();
    // Desks on each server of --server-pid: by their leases where the nodes are named, else by the
    // port they dialled.
    std::vector<std::size_t> desksPerServer() const;

    Settings m_settings;
    asio::io_context m_io{1};
    std::vector<std::shared_ptr<BenchDesk>> m_desks;
    // Desks in the order they registered, shuffled before the calls; neighbours make up a pair.
    std::vector<BenchDesk*> m_ready;
    std::vector<asio::ip::address> m_sources;
    std::size_t m_nextDesk = 0;
    std::size_t m_registered = 0;
    std::size_t m_failures = 0;
    Clock::time_point m_registrationStart, m_registrationEnd;
    std::vector<Call> m_calls;
    std::size_t m_pairs = 0;
    std::size_t m_nextCall = 0;
    std::size_t m_startedCalls = 0;
    std::size_t m_finishedCalls = 0;
    // Calls whose desk pair was still busy with an earlier call when their turn came.
    std::size_t m_skippedCalls = 0;
    Clock::time_point m_lastFinish;
    asio::steady_timer m_pacer{m_io};
    std::vector<double> m_setupMilliseconds, m_callingMilliseconds, m_incomingMilliseconds;
    std::vector<double> m_acceptedMilliseconds, m_startLagMilliseconds;
    std::map<long, std::size_t> m_slowSetUpsBySecond;
    std::uint64_t m_callMessages = 0;
    std::size_t m_callErrors = 0;
    // Calls the server refused with call-error: that one message is all such a call gets.
    std::size_t m_refusedCalls = 0;
    std::string m_firstRefusal;
    Clock::time_point m_callsStart, m_callsEnd;
    Clock::time_point m_deadline;
    bool m_inCallPhase = false;
    double m_verifyMicroseconds = 0;
    // Declared after the io_context, so that it goes first.
    std::unique_ptr<kelvor::signal::RedisConnection> m_redis;
    // Each desk's node as its lease names it, empty where none was found.
    std::vector<std::string> m_deskNodes;
    // Calls whose two desks' leases name different nodes.
    std::size_t m_crossNodeCalls = 0;
};

void BenchDesk::open(const asio::ip::address& source, std::uint16_t port) {
    auto& socket = beast::get_lowest_layer(m_stream).socket();
    ErrorCode error;
    socket.open(Tcp::v4(), error);
    socket.set_option(BindAddressNoPort(true), error);
    socket.bind(Tcp::endpoint(source, 0), error);
    if (error) {
        m_load.failed(*this, error, "bind");
        return;
    }
    m_server = {"127.0.0.1", port};
    const Tcp::endpoint server(asio::ip::make_address(m_server.host), port);
    beast::get_lowest_layer(m_stream).async_connect(
        server, [self = shared_from_this()](ErrorCode connectError) {
            if (connectError) {
                self->m_load.failed(*self, connectError, "connect");
                return;
            }
            ErrorCode ignored;
            beast::get_lowest_layer(self->m_stream).socket().set_option(Tcp::no_delay(true), ignored);
            const std::string target = kelvor::protocol::registrationTarget(
                kelvor::protocol::DeskId(self->m_deskId), "bench desk " + std::to_string(self->m_index),
                "windows");
            self->m_stream.async_handshake("127.0.0.1", target, [self](ErrorCode handshakeError) {
                if (handshakeError) {
                    self->m_load.failed(*self, handshakeError, "handshake");
                    return;
                }
                self->m_open = true;
                self->m_stream.text(true);
                self->read();
            });
        });
}

void BenchDesk::read() {
    m_stream.async_read(m_buffer, [self = shared_from_this()](ErrorCode error, std::size_t) {
        if (error) {
            self->m_open = false;
            // These two errors are what a read gets when close() has shut the socket under it, so
            // they are not reported. Other errors, including a close by the server, count as
            // failures.
            if (error != asio::error::operation_aborted && error != asio::error::bad_descriptor) {
                self->m_load.failed(*self, error, "read");
            }
            return;
        }
        const auto data = self->m_buffer.cdata();
        // The view points straight into m_buffer, which is why the buffer is consumed only after
        // received() returns. Anything to be kept longer, such as a session ID, has to be copied
        // out.
        self->m_load.received(*self, std::string_view(static_cast<const char*>(data.data()), data.size()));
        self->m_buffer.consume(self->m_buffer.size());
        self->read();
    });
}

// Can be called from within a handler: it starts a write only when none is running, so frames
// leave in the order they were queued.
void BenchDesk::send(std::string text) {
    m_queue.push_back(std::move(text));
    if (!m_writing) {
        writeNext();
    }
}

void BenchDesk::writeNext() {
    if (m_queue.empty()) {
        m_writing = false;
        return;
    }
    m_writing = true;
    m_stream.async_write(asio::buffer(m_queue.front()),
                         [self = shared_from_this()](ErrorCode error, std::size_t) {
                             if (error) {
                                 self->m_load.failed(*self, error, "write");
                                 return;
                             }
                             // The frame is removed only now because asio::buffer refers to its
                             // bytes without copying them, and the write needed them until it
                             // completed.
                             self->m_queue.erase(self->m_queue.begin());
                             self->writeNext();
                         });
}

int Load::run() {
    const std::size_t sourceCount = (m_settings.desks + kDesksPerSourceAddress - 1) / kDesksPerSourceAddress;
    for (std::size_t index = 0; index < sourceCount; ++index) {
        m_sources.push_back(asio::ip::make_address_v4(0x7F000001u + static_cast<unsigned>(index)));
    }
    if (!m_settings.redisUrl.empty()) {
        m_redis = kelvor::bench::connectRedis(m_io, m_settings.redisUrl);
        if (!m_redis) {
            std::fprintf(stderr, "signal_load: cannot reach %s\n", m_settings.redisUrl.c_str());
            return 1;
        }
    }
    const std::vector<ServerSample> idle = sampleServers();
    const RedisSample redisIdle = sampleRedis();
    m_deadline = Clock::now() + std::chrono::seconds(m_settings.seconds);
    m_desks.reserve(m_settings.desks);
    m_ready.reserve(m_settings.desks);
    for (std::size_t index = 0; index < m_settings.desks; ++index) {
        m_desks.push_back(std::make_shared<BenchDesk>(
            *this, index, kelvor::bench::benchDeskId(m_settings.firstDesk + index), m_settings.seededKeys,
            m_io));
    }
    m_verifyMicroseconds = verifyMicroseconds();

    const std::vector<ServerSample> atStart = sampleServers();
    m_registrationStart = Clock::now();
    for (std::size_t index = 0; index < std::min(m_settings.connectConcurrency, m_settings.desks); ++index) {
        openNextDesk();
    }
    while (m_registered + m_failures < m_settings.desks && !deadlinePassed()) {
        m_io.run_for(std::chrono::milliseconds(100));
    }
    m_registrationEnd = Clock::now();
    const double registrationSeconds =
        std::chrono::duration<double>(m_registrationEnd - m_registrationStart).count();

    // Let the server settle before reading its memory.
    m_io.run_for(std::chrono::seconds(2));
    const std::vector<ServerSample> loaded = sampleServers();
    const RedisSample redisLoaded = sampleRedis();
    locateDesks();
    const RedisSample redisBeforeCalls = sampleRedis();

    // Desks are paired at random, so that a pair's two desks share a node as often as any two
    // desks would (registration order pairs desks that came up on the same node, in bursts). A pair
    // takes the next call after its last has ended.
    std::shuffle(m_ready.begin(), m_ready.end(), std::mt19937(22));
    m_pairs = m_ready.size() / 2;
    const std::size_t calls = m_pairs == 0 ? 0 : m_settings.calls;
    m_calls.resize(calls);
    m_inCallPhase = true;
    const double ownCpuBeforeCalls = ownCpuSeconds();
    m_callsStart = Clock::now();
    m_lastFinish = m_callsStart;
    if (paced()) {
        paceCalls();
    } else {
        for (std::size_t lane = 0; lane < std::min(m_settings.callConcurrency, calls); ++lane) {
            startNextInLane();
        }
    }
    while (m_finishedCalls + m_skippedCalls < calls && !deadlinePassed()) {
        m_io.run_for(std::chrono::milliseconds(100));
        if (m_nextCall == calls && Clock::now() - m_lastFinish > kStallLimit) {
            break;
        }
    }
    m_pacer.cancel();
    m_callsEnd = Clock::now();
    const std::vector<ServerSample> afterCallsSample = sampleServers();
    const RedisSample redisAfterCalls = sampleRedis();
    const double ownCpuForCalls = ownCpuSeconds() - ownCpuBeforeCalls;
    // Whatever is still on its way gets a moment to arrive before it counts as lost.
    m_io.run_for(std::chrono::seconds(1));
    const double callSeconds = std::chrono::duration<double>(m_callsEnd - m_callsStart).count();
    const std::uint64_t expected = kMessagesPerCall * (m_startedCalls - m_refusedCalls) + m_refusedCalls;
    // The desks held with nothing else going on: what keeping them costs, pings and leases.
    const std::vector<ServerSample> holdStart = sampleServers();
    const RedisSample redisHoldStart = sampleRedis();
    m_io.run_for(std::chrono::seconds(m_settings.holdSeconds));
    const std::vector<ServerSample> holdEnd = sampleServers();
    const RedisSample redisHoldEnd = sampleRedis();

    std::printf("desks registered        %zu of %zu (%zu failed), %zu source address(es)\n", m_registered,
                m_settings.desks, m_failures, m_sources.size());
    std::printf("registrations/s         %.0f new desks proven and bound (%.2f s for all)\n",
                static_cast<double>(m_registered) / registrationSeconds, registrationSeconds);
    std::printf("signature check         %.1f us per registration (verifySignature, %d in a loop)\n",
                m_verifyMicroseconds, kVerifyRounds);
    if (paced()) {
        std::printf("calls offered           %zu at %zu/s on schedule, over %zu desk pairs\n", calls,
                    m_settings.callRate, m_pairs);
    } else {
        std::printf("calls offered           %zu, %zu in flight at a time, over %zu desk pairs\n", calls,
                    std::min(m_settings.callConcurrency, calls), m_pairs);
    }
    std::printf(
        "calls completed         %zu of %zu started in %.2f s (%.0f calls/s), %zu skipped (pair busy)\n",
        m_finishedCalls, m_startedCalls, callSeconds, static_cast<double>(m_finishedCalls) / callSeconds,
        m_skippedCalls);
    if (paced()) {
        std::printf("start behind schedule   p50 %.3f ms, p99 %.3f ms, max %.2f ms\n",
                    percentile(m_startLagMilliseconds, 0.50), percentile(m_startLagMilliseconds, 0.99),
                    percentile(m_startLagMilliseconds, 1.0));
    }
    // Set-up ends when calling at the caller and incoming-call at the target have both arrived.
    std::printf("call set-up latency     p50 %.2f ms, p99 %.2f ms, max %.2f ms (%zu calls set up)\n",
                percentile(m_setupMilliseconds, 0.50), percentile(m_setupMilliseconds, 0.99),
                percentile(m_setupMilliseconds, 1.0), m_setupMilliseconds.size());
    std::string slow;
    std::size_t slowCount = 0;
    for (const auto& [second, count] : m_slowSetUpsBySecond) {
        slowCount += count;
        if (slow.size() < 200) {
            char entry[48];
            std::snprintf(entry, sizeof entry, " %zu in s%ld,", count, second);
            slow += entry;
        }
    }
    if (!slow.empty()) {
        slow.pop_back();
    }
    std::printf("  over %.0f ms            %zu, by second of the calls:%s\n", kSlowSetUpMilliseconds,
                slowCount, slow.empty() ? " none" : slow.c_str());
    std::printf("  calling at caller     p50 %.2f ms, p99 %.2f ms\n", percentile(m_callingMilliseconds, 0.50),
                percentile(m_callingMilliseconds, 0.99));
    std::printf("  incoming-call         p50 %.2f ms, p99 %.2f ms\n",
                percentile(m_incomingMilliseconds, 0.50), percentile(m_incomingMilliseconds, 0.99));
    std::printf(
        "  to call-accepted      p50 %.2f ms, p99 %.2f ms (at the caller, after the target's accept)\n",
        percentile(m_acceptedMilliseconds, 0.50), percentile(m_acceptedMilliseconds, 0.99));
    std::printf("messages                %llu of %llu delivered, %llu lost, %zu call errors\n",
                static_cast<unsigned long long>(m_callMessages), static_cast<unsigned long long>(expected),
                static_cast<unsigned long long>(expected > m_callMessages ? expected - m_callMessages : 0),
                m_callErrors);
    if (!m_firstRefusal.empty()) {
        std::printf("                        %zu refused by the server, the first with \"%s\"\n",
                    m_refusedCalls, m_firstRefusal.c_str());
    }
    std::printf("load program CPU        %.2f s for the calls (%.0f%% of one core, %.0f us per call)\n",
                ownCpuForCalls, 100 * ownCpuForCalls / callSeconds,
                1e6 * ownCpuForCalls / static_cast<double>(std::max<std::size_t>(m_finishedCalls, 1)));
    if (m_redis) {
        std::printf("cross-node calls        %zu of %zu started (%.1f%%), by the leases of their two desks\n",
                    m_crossNodeCalls, m_startedCalls,
                    100.0 * static_cast<double>(m_crossNodeCalls) /
                        static_cast<double>(std::max<std::size_t>(m_startedCalls, 1)));
    }
    const std::vector<std::size_t> desksOn = desksPerServer();
    for (std::size_t server = 0; server < idle.size(); ++server) {
        const std::string name = server >= m_settings.serverPids.size()
                                     ? m_settings.others[server - m_settings.serverPids.size()].first
                                 : server < m_settings.nodeIds.size() ? "server " + m_settings.nodeIds[server]
                                                                      : std::string("server");
        const double serverCpuForCalls = afterCallsSample[server].cpu - loaded[server].cpu;
        std::printf("%s%ld KB idle, %ld KB with %zu desks, %ld KB after the calls\n",
                    label(name + " RSS").c_str(), idle[server].kilobytes, loaded[server].kilobytes,
                    desksOn[server], afterCallsSample[server].kilobytes);
        std::printf(
            "%s%.2f s for the registrations, %.2f s for the calls (%.0f%% of one\n"
            "                        core, %.0f us per call, any ping sweep in that time included)\n",
            label(name + " CPU").c_str(), loaded[server].cpu - atStart[server].cpu, serverCpuForCalls,
            100 * serverCpuForCalls / callSeconds,
            1e6 * serverCpuForCalls / static_cast<double>(std::max<std::size_t>(m_finishedCalls, 1)));
        if (desksOn[server] > 0) {
            std::printf("%s%.1f KB\n", label(name + " RSS per desk").c_str(),
                        static_cast<double>(loaded[server].kilobytes - idle[server].kilobytes) /
                            static_cast<double>(desksOn[server]));
        }
    }
    if (m_redis) {
        std::printf(
            "Redis used_memory       %lld bytes before the desks, %lld with them, %lld after the calls\n",
            redisIdle.usedMemory, redisLoaded.usedMemory, redisAfterCalls.usedMemory);
        if (m_registered > 0) {
            std::printf("Redis memory per desk   %.1f bytes\n",
                        static_cast<double>(redisLoaded.usedMemory - redisIdle.usedMemory) /
                            static_cast<double>(m_registered));
        }
        std::printf("Redis commands          %s for the registrations (%.2f a desk)\n",
                    commandsBetween(redisIdle, redisLoaded).c_str(),
                    static_cast<double>(commandCount(redisIdle, redisLoaded)) /
                        static_cast<double>(std::max<std::size_t>(m_registered, 1)));
        std::printf("                        %s for the calls (%.2f a call, %.2f a cross-node call)\n",
                    commandsBetween(redisBeforeCalls, redisAfterCalls).c_str(),
                    static_cast<double>(commandCount(redisBeforeCalls, redisAfterCalls)) /
                        static_cast<double>(std::max<std::size_t>(m_startedCalls, 1)),
                    static_cast<double>(commandCount(redisBeforeCalls, redisAfterCalls)) /
                        static_cast<double>(std::max<std::size_t>(m_crossNodeCalls, 1)));
    }
    if (m_settings.holdSeconds > 0) {
        std::string cpu;
        for (std::size_t server = 0; server < holdEnd.size(); ++server) {
            char entry[48];
            std::snprintf(entry, sizeof entry, "%s%.2f s", cpu.empty() ? "" : ", ",
                          holdEnd[server].cpu - holdStart[server].cpu);
            cpu += entry;
        }
        std::printf("held idle %3d s         server CPU %s%s\n", m_settings.holdSeconds, cpu.c_str(),
                    holdEnd.size() > 1 ? " (in the order above)" : "");
        if (m_redis) {
            const double perSecond = static_cast<double>(commandCount(redisHoldStart, redisHoldEnd)) /
                                     static_cast<double>(m_settings.holdSeconds);
            std::printf("                        Redis: %s, %.0f a second, %.2f a desk a minute\n",
                        commandsBetween(redisHoldStart, redisHoldEnd).c_str(), perSecond,
                        60 * perSecond / static_cast<double>(std::max<std::size_t>(m_registered, 1)));
        }
    }
    for (auto& desk : m_desks) {
        desk->close();
    }
    m_io.run_for(std::chrono::milliseconds(500));
    const bool complete = m_registered == m_settings.desks && m_finishedCalls == calls &&
                          m_callMessages == expected && m_callErrors == 0;
    return complete ? 0 : 1;
}

void Load::openNextDesk() {
    if (m_nextDesk >= m_desks.size()) {
        return;
    }
    const std::size_t index = m_nextDesk++;
    m_desks[index]->open(m_sources[index % m_sources.size()],
                         m_settings.ports[index % m_settings.ports.size()]);
}

std::vector<ServerSample> Load::sampleServers() const {
    std::vector<ServerSample> samples;
    for (const int pid : m_settings.serverPids) {
        samples.push_back({residentKilobytes(pid), cpuSeconds(pid)});
    }
    for (const auto& other : m_settings.others) {
        samples.push_back({residentKilobytes(other.second), cpuSeconds(other.second)});
    }
    return samples;
}

RedisSample Load::sampleRedis() {
    if (!m_redis) {
        return {};
    }
    return {kelvor::bench::usedMemory(m_io, *m_redis), kelvor::bench::commandCalls(m_io, *m_redis)};
}

void Load::locateDesks() {
    m_deskNodes.assign(m_desks.size(), std::string());
    if (!m_redis) {
        return;
    }
    std::size_t waiting = 0;
    for (const BenchDesk* desk : m_ready) {
        ++waiting;
        m_redis->command({"GET", kelvor::signal::DeskLeases::leaseKey(desk->deskId())},
                         [this, index = desk->index(), &waiting](const kelvor::signal::RedisReply& reply) {
                             --waiting;
                             if (const auto node = reply.string()) {
                                 m_deskNodes[index] = std::string(*node);
                             }
                         });
    }
    while (waiting > 0) {
        m_io.run_one();
    }
}

std::vector<std::size_t> Load::desksPerServer() const {
    const std::size_t servers = m_settings.serverPids.size();
    std::vector<std::size_t> counts(servers, 0);
    if (servers == 1 && m_settings.nodeIds.empty()) {
        counts[0] = m_registered;
    } else {
        for (const BenchDesk* desk : m_ready) {
            for (std::size_t server = 0; server < servers; ++server) {
                const bool named = server < m_settings.nodeIds.size();
                if (named ? m_deskNodes[desk->index()] == m_settings.nodeIds[server]
                          : m_settings.ports.size() == servers && desk->index() % servers == server) {
                    ++counts[server];
                }
            }
        }
    }
    // A balancer or Redis serves every desk.
    for (std::size_t other = 0; other < m_settings.others.size(); ++other) {
        counts.push_back(m_registered);
    }
    return counts;
}

void Load::registered(BenchDesk& desk) {
    ++m_registered;
    // The pointer doesn't own the desk; m_desks does. A desk that registers after the pairs were
    // made is added at the end, where it changes no existing pair.
    m_ready.push_back(&desk);
    openNextDesk();
}

void Load::failed(BenchDesk& desk, const ErrorCode& error, const char* stage) {
    // Prints the first five failures and counts the rest silently, so a server that is down
    // doesn't flood the terminal.
    if (m_failures++ < 5) {
        std::fprintf(stderr, "desk %zu: %s failed: %s\n", desk.index(), stage, error.message().c_str());
    }
    // Keeps the registration going: without a replacement, each failure would leave one dial fewer
    // in progress. Once calls are running, no more desks are opened.
    if (!m_inCallPhase) {
        openNextDesk();
    }
}

Clock::time_point Load::scheduledStart(std::size_t call) const {
    // Worked out from the start of the phase, not from the previous call, so rounding and late
    // wake-ups don't add up. At 1000 a second, call 1500 is due 1.5 seconds in.
    const std::chrono::duration<double> offset(static_cast<double>(call) /
                                               static_cast<double>(m_settings.callRate));
    return m_callsStart + std::chrono::duration_cast<Clock::duration>(offset);
}

// Starts every call whose time has come, then sleeps until the next one's; a late wake-up starts
// the overdue calls at once rather than shifting the schedule.
void Load::paceCalls() {
    const Clock::time_point now = Clock::now();
    while (m_nextCall < m_calls.size() && scheduledStart(m_nextCall) <= now && !deadlinePassed()) {
        const std::size_t call = m_nextCall++;
        // Must be set before startCall(), which subtracts it from the real start to get the lag.
        // If the pair is busy the call is skipped for good, not put off, so the schedule holds.
        m_calls[call].scheduled = scheduledStart(call);
        startCall(call);
    }
    if (m_nextCall < m_calls.size() && !deadlinePassed()) {
        m_pacer.expires_at(scheduledStart(m_nextCall));
        // An error means that the wait was cancelled, and then the pacing ends.
        m_pacer.async_wait([this](ErrorCode error) {
            if (!error) {
                paceCalls();
            }
        });
    }
}

bool Load::startCall(std::size_t call) {
    const std::size_t pair = call % m_pairs;
    BenchDesk& caller = *m_ready[2 * pair];
    BenchDesk& callee = *m_ready[2 * pair + 1];
    if (caller.inCall) {
        ++m_skippedCalls;
        return false;
    }
    caller.call = call;
    callee.call = call;
    caller.inCall = true;
    if (!m_deskNodes.empty() && !m_deskNodes[caller.index()].empty() &&
        !m_deskNodes[callee.index()].empty() && m_deskNodes[caller.index()] != m_deskNodes[callee.index()]) {
        ++m_crossNodeCalls;
    }
    std::string request = kelvor::protocol::encode(kelvor::protocol::CallRequest{
        kelvor::protocol::DeskId(callee.deskId()), kelvor::protocol::DeskId(caller.deskId()), "bench",
        std::string(kelvor::protocol::kDefaultProtocol)});
    Call& entry = m_calls[call];
    ++m_startedCalls;
    entry.requested = Clock::now();
    if (paced()) {
        m_startLagMilliseconds.push_back(milliseconds(entry.requested - entry.scheduled));
    }
    caller.send(std::move(request));
    return true;
}

// Closed loop: the next call whose pair is free takes the place of the one that ended.
void Load::startNextInLane() {
    // The number moves on even when the pair is busy, so that call counts as skipped and the next
    // one is tried. The two checks come first so that no number is used up once the calls or the
    // time have run out.
    while (m_nextCall < m_calls.size() && !deadlinePassed() && !startCall(m_nextCall++)) {
    }
}

void Load::finishCall(std::size_t call) {
    Call& entry = m_calls[call];
    // Both desks may be told that the call ended; only the first message counts, so a call is
    // neither counted twice nor followed by two successors.
    if (entry.finished) {
        return;
    }
    entry.finished = true;
    ++m_finishedCalls;
    m_lastFinish = Clock::now();
    // Has to come before the next call is started, which may fall to this same pair: with a single
    // pair it would otherwise be skipped as busy.
    m_ready[2 * (call % m_pairs)]->inCall = false;
    if (!paced()) {
        startNextInLane();
    }
}

// Set-up is done once the caller has its "calling" and the target its "incoming-call", in either order.
void Load::setUpProgress(Call& call) {
    if (call.calling == Clock::time_point{} || call.incoming == Clock::time_point{}) {
        return;
    }
    // The later of the two arrivals decides: calling after 1.2 ms and incoming-call after 1.8 ms
    // make a set-up of 1.8 ms.
    const double setUp = milliseconds(std::max(call.calling, call.incoming) - call.requested);
    m_setupMilliseconds.push_back(setUp);
    if (setUp > kSlowSetUpMilliseconds) {
        // Grouped by the whole second in which the call was requested, not in which it was set up:
        // a request 12.7 s into the calls counts under second 12.
        ++m_slowSetUpsBySecond[std::chrono::duration_cast<std::chrono::seconds>(call.requested - m_callsStart)
                                   .count()];
    }
    m_callingMilliseconds.push_back(milliseconds(call.calling - call.requested));
    m_incomingMilliseconds.push_back(milliseconds(call.incoming - call.requested));
}

void Load::received(BenchDesk& desk, std::string_view text) {
    using namespace kelvor::protocol;
    const ServerMessage message = decodeServerMessage(text);
    // Handled ahead of the phase check, and not counted as call messages, because both belong to
    // registration.
    if (const auto* challenge = std::get_if<Challenge>(&message)) {
        desk.answer(*challenge);
        return;
    }
    if (std::holds_alternative<Registered>(message)) {
        registered(desk);
        return;
    }
    if (!m_inCallPhase) {
        return;
    }
    // Read once before the message is handled, so that encoding and queueing the reply are not
    // part of the latency.
    const Clock::time_point now = Clock::now();
    ++m_callMessages;
    Call& call = m_calls[desk.call];
    if (std::holds_alternative<CallingStatus>(message)) {
        call.calling = now;
        setUpProgress(call);
    } else if (const auto* incoming = std::get_if<IncomingCall>(&message)) {
        call.incoming = now;
        setUpProgress(call);
        // Kept in the shared entry because the caller takes the session ID for its offer and
        // hang-up from there.
        call.sessionId = incoming->sessionId;
        // Accepts at once, so the time to call-accepted contains no pause for a person answering.
        desk.send(encode(AcceptCall{incoming->sessionId}));
    } else if (std::holds_alternative<CallAccepted>(message)) {
        m_acceptedMilliseconds.push_back(milliseconds(now - call.requested));
        desk.send(R"({"type":"offer","sessionId":")" + call.sessionId + R"(","sdp":"v=0 bench offer"})");
    } else if (const auto* relayed = std::get_if<Relayed>(&message);
               relayed && relayed->type == RelayedType::Offer) {
        desk.send(R"({"type":"answer","sessionId":")" + call.sessionId + R"(","sdp":"v=0 bench answer"})");
    } else if (relayed && relayed->type == RelayedType::Answer) {
        // The caller hangs up as soon as it has the answer. The call is finished when a desk hears
        // that its peer has left or hung up, not when this is sent.
        desk.send(encode(HangUp{call.sessionId}));
    } else if (std::holds_alternative<PeerLeft>(message) || std::holds_alternative<PeerHungUp>(message)) {
        finishCall(desk.call);
    } else if (const auto* refusal = std::get_if<CallError>(&message)) {
        // A refusal also finishes the call, which frees the pair and keeps run() from waiting for
        // it. Only the first message is kept, for the report.
        ++m_callErrors;
        if (m_refusedCalls++ == 0) {
            m_firstRefusal = refusal->message;
        }
        finishCall(desk.call);
    } else if (std::holds_alternative<CallRejected>(message)) {
        // Counts as an error but not as a refusal, so the expected total still holds six messages
        // for this call.
        ++m_callErrors;
        finishCall(desk.call);
    }
}

std::optional<std::size_t> parsedCount(const char* text) {
    std::size_t value = 0;
    const std::string_view view(text);
    const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), value);
    // The whole text must be a number that fits: an empty text, "12x", "-1" and values too large
    // for the type all give nothing.
    if (error != std::errc{} || end != view.data() + view.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

int main(int argc, char* argv[]) {
    Settings settings;
    bool pacedAsked = false;
    for (int index = 1; index < argc; ++index) {
        const std::string flag = argv[index];
        if (flag == "--help") {
            std::puts(
                "Usage: signal_load [--port N]... [--desks N] [--calls N]\n"
                "                   [--call-rate N | --call-concurrency N]\n"
                "                   [--connect-concurrency N] [--server-pid PID]... [--seconds N]\n"
                "                   [--first-desk N] [--seeded-keys 0|1]\n"
                "                   [--redis redis://127.0.0.1:PORT/DB [--node-id NAME]...]\n"
                "                   [--balancer-pid PID] [--redis-pid PID] [--hold-seconds N]\n"
                "Dials kelvor-signal on 127.0.0.1 only, from up to 4,000 desks per loopback source address\n"
                "(127.0.0.1, 127.0.0.2, ...); with several --port the desks dial them in turn (the nodes\n"
                "of a cluster). Each --server-pid is read for memory and CPU, named by the --node-id in\n"
                "the same place, and so are --balancer-pid and --redis-pid. With --redis, the cluster's\n"
                "Redis is read for its memory and commands, and each desk's lease for its node, which\n"
                "tells the calls that cross nodes. Calls start --call-rate times a second on schedule\n"
                "(default 1000), or with --call-concurrency N as N in flight, each started when one ends.\n"
                "Desks make up pairs at random that take calls in turn; the server allows a desk 20 call\n"
                "requests a minute.\n"
                "Desk IDs count up from 910000000 + --first-desk; --seeded-keys 1 derives each key from its\n"
                "ID, as bindings_fill writes them. --hold-seconds N keeps the desks N s after the calls and\n"
                "reports what that costs the servers and Redis.");
            return 0;
        }
        if ((flag == "--redis" || flag == "--node-id") && index + 1 < argc) {
            const std::string text = argv[++index];
            if (flag == "--node-id") {
                settings.nodeIds.push_back(text);
            } else if (!text.starts_with("redis://127.")) {
                std::fprintf(stderr, "signal_load: --redis must be a redis:// URL on loopback, not %s\n",
                             text.c_str());
                return 2;
            } else {
                settings.redisUrl = text;
            }
            continue;
        }
        const std::optional<std::size_t> value =
            index + 1 < argc ? parsedCount(argv[index + 1]) : std::nullopt;
        if (!value) {
            std::fprintf(stderr, "signal_load: %s needs a number\n", flag.c_str());
            return 2;
        }
        ++index;
        if (flag == "--port") {
            if (*value == 0 || *value > 65535) {
                std::fprintf(stderr, "signal_load: --port must be from 1 to 65535\n");
                return 2;
            }
            settings.ports.push_back(static_cast<std::uint16_t>(*value));
        } else if (flag == "--desks") {
            settings.desks = std::min<std::size_t>(*value, 200000);
        } else if (flag == "--calls") {
            settings.calls = std::min<std::size_t>(*value, 1000000);
        } else if (flag == "--call-rate") {
            settings.callRate = std::clamp<std::size_t>(*value, 1, 100000);
            pacedAsked = true;
        } else if (flag == "--call-concurrency") {
            settings.callConcurrency = std::max<std::size_t>(*value, 1);
        } else if (flag == "--connect-concurrency") {
            settings.connectConcurrency = std::max<std::size_t>(*value, 1);
        } else if (flag == "--server-pid") {
            settings.serverPids.push_back(static_cast<int>(*value));
        } else if (flag == "--hold-seconds") {
            settings.holdSeconds = static_cast<int>(std::min<std::size_t>(*value, 600));
        } else if (flag == "--balancer-pid") {
            settings.others.emplace_back("balancer", static_cast<int>(*value));
        } else if (flag == "--redis-pid") {
            settings.others.emplace_back("redis-server", static_cast<int>(*value));
        } else if (flag == "--first-desk") {
            settings.firstDesk = std::min<std::size_t>(*value, 10000000);
        } else if (flag == "--seeded-keys") {
            settings.seededKeys = *value != 0;
        } else if (flag == "--seconds") {
            settings.seconds = static_cast<int>(std::min<std::size_t>(*value, 3600));
        } else {
            std::fprintf(stderr, "signal_load: unknown option %s\n", flag.c_str());
            return 2;
        }
    }
    if (pacedAsked && settings.callConcurrency != 0) {
        std::fprintf(stderr, "signal_load: --call-rate and --call-concurrency exclude each other\n");
        return 2;
    }
    if (settings.ports.empty()) {
        settings.ports.push_back(4001);
    }
    Load load(settings);
    return load.run();
}
