// Load for kelvor-signal over loopback: registers many desks, drives calls through the whole
// sequence (call-request, calling, incoming-call, call-accepted, offer, answer, hangup) and prints
// registrations per second, call set-up latency, message loss and the server's memory per desk.

#include <netinet/in.h>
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
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "protocol/connection_address.h"
#include "protocol/message_decoder.h"
#include "protocol/outgoing_messages.h"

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

struct Settings {
    std::uint16_t port = 4001;
    std::size_t desks = 20000;
    std::size_t calls = 10000;
    std::size_t callConcurrency = 200;
    std::size_t connectConcurrency = 256;
    int serverPid = 0;
    int seconds = 300;
};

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
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[index];
}

class Load;

// One simulated desk: a WebSocket, a read always pending, a queue of frames to write.
class BenchDesk : public std::enable_shared_from_this<BenchDesk> {
public:
    BenchDesk(Load& load, std::size_t index, asio::io_context& io)
        : m_load(load), m_index(index), m_stream(io) {}

    void open(const asio::ip::address& source, std::uint16_t port);
    void send(std::string text);
    std::size_t index() const { return m_index; }
    const std::string& deskId() const { return m_deskId; }
    bool isOpen() const { return m_open; }
    void close() {
        ErrorCode ignored;
        beast::get_lowest_layer(m_stream).socket().close(ignored);
    }

    // Which call this desk is in, and its part in it.
    std::size_t call = 0;
    bool isCaller = false;

private:
    void read();
    void writeNext();

    Load& m_load;
    std::size_t m_index;
    std::string m_deskId;
    websocket::stream<beast::tcp_stream> m_stream;
    beast::flat_buffer m_buffer;
    std::vector<std::string> m_queue;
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
    std::uint16_t port() const { return m_settings.port; }

private:
    struct Call {
        Clock::time_point requested;
        std::string sessionId;
        bool finished = false;
    };

    void openNextDesk();
    void startNextCall();
    void finishCall(std::size_t call);
    bool deadlinePassed() const { return Clock::now() > m_deadline; }

    Settings m_settings;
    asio::io_context m_io{1};
    std::vector<std::shared_ptr<BenchDesk>> m_desks;
    std::vector<asio::ip::address> m_sources;
    std::size_t m_nextDesk = 0;
    std::size_t m_registered = 0;
    std::size_t m_failures = 0;
    Clock::time_point m_registrationStart, m_registrationEnd;
    std::vector<Call> m_calls;
    std::size_t m_nextCall = 0;
    std::size_t m_finishedCalls = 0;
    std::vector<double> m_setupMilliseconds;
    std::uint64_t m_callMessages = 0;
    std::size_t m_callErrors = 0;
    Clock::time_point m_callsStart, m_callsEnd;
    Clock::time_point m_deadline;
    bool m_inCallPhase = false;
};

void BenchDesk::open(const asio::ip::address& source, std::uint16_t port) {
    m_deskId = std::to_string(9100000000ULL + m_index);
    auto& socket = beast::get_lowest_layer(m_stream).socket();
    ErrorCode error;
    socket.open(Tcp::v4(), error);
    socket.set_option(BindAddressNoPort(true), error);
    socket.bind(Tcp::endpoint(source, 0), error);
    if (error) {
        m_load.failed(*this, error, "bind");
        return;
    }
    const Tcp::endpoint server(asio::ip::make_address("127.0.0.1"), port);
    beast::get_lowest_layer(m_stream).async_connect(server, [self =
                                                                 shared_from_this()](ErrorCode connectError) {
        if (connectError) {
            self->m_load.failed(*self, connectError, "connect");
            return;
        }
        ErrorCode ignored;
        beast::get_lowest_layer(self->m_stream).socket().set_option(Tcp::no_delay(true), ignored);
        const std::string address = kelvor::protocol::connectionAddress(
            "127.0.0.1", self->m_load.port(), self->m_deskId, "bench desk " + std::to_string(self->m_index));
        const std::string target = address.substr(address.find("/desktop"));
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
            if (error != asio::error::operation_aborted && error != asio::error::bad_descriptor) {
                self->m_load.failed(*self, error, "read");
            }
            return;
        }
        const auto data = self->m_buffer.cdata();
        self->m_load.received(*self, std::string_view(static_cast<const char*>(data.data()), data.size()));
        self->m_buffer.consume(self->m_buffer.size());
        self->read();
    });
}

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
                             self->m_queue.erase(self->m_queue.begin());
                             self->writeNext();
                         });
}

int Load::run() {
    const std::size_t sourceCount = (m_settings.desks + kDesksPerSourceAddress - 1) / kDesksPerSourceAddress;
    for (std::size_t index = 0; index < sourceCount; ++index) {
        m_sources.push_back(asio::ip::make_address_v4(0x7F000001u + static_cast<unsigned>(index)));
    }
    const long baseline = m_settings.serverPid ? residentKilobytes(m_settings.serverPid) : -1;
    m_deadline = Clock::now() + std::chrono::seconds(m_settings.seconds);
    m_desks.reserve(m_settings.desks);
    for (std::size_t index = 0; index < m_settings.desks; ++index) {
        m_desks.push_back(std::make_shared<BenchDesk>(*this, index, m_io));
    }

    const double cpuAtStart = m_settings.serverPid ? cpuSeconds(m_settings.serverPid) : 0;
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
    const long loaded = m_settings.serverPid ? residentKilobytes(m_settings.serverPid) : -1;
    const double cpuAfterRegistration = m_settings.serverPid ? cpuSeconds(m_settings.serverPid) : 0;

    const std::size_t pairs = m_registered / 2;
    const std::size_t calls = std::min(m_settings.calls, pairs);
    m_calls.resize(calls);
    m_inCallPhase = true;
    m_callsStart = Clock::now();
    for (std::size_t lane = 0; lane < std::min(m_settings.callConcurrency, calls); ++lane) {
        startNextCall();
    }
    while (m_finishedCalls < calls && !deadlinePassed()) {
        m_io.run_for(std::chrono::milliseconds(100));
    }
    m_callsEnd = Clock::now();
    const double cpuAfterCalls = m_settings.serverPid ? cpuSeconds(m_settings.serverPid) : 0;
    // Whatever is still on its way gets a moment to arrive before it counts as lost.
    m_io.run_for(std::chrono::seconds(1));
    const double callSeconds = std::chrono::duration<double>(m_callsEnd - m_callsStart).count();
    const std::uint64_t expected = kMessagesPerCall * m_nextCall;
    const long afterCalls = m_settings.serverPid ? residentKilobytes(m_settings.serverPid) : -1;

    std::printf("desks registered        %zu of %zu (%zu failed), %zu source address(es)\n", m_registered,
                m_settings.desks, m_failures, m_sources.size());
    std::printf("registrations/s         %.0f (%.2f s for all)\n",
                static_cast<double>(m_registered) / registrationSeconds, registrationSeconds);
    std::printf("calls completed         %zu of %zu in %.2f s (%.0f calls/s, %zu concurrent)\n",
                m_finishedCalls, calls, callSeconds, static_cast<double>(m_finishedCalls) / callSeconds,
                std::min(m_settings.callConcurrency, calls));
    std::printf(
        "call set-up latency     p50 %.2f ms, p99 %.2f ms (call-request to call-accepted at the caller)\n",
        percentile(m_setupMilliseconds, 0.50), percentile(m_setupMilliseconds, 0.99));
    std::printf("messages                %llu of %llu delivered, %llu lost, %zu call errors\n",
                static_cast<unsigned long long>(m_callMessages), static_cast<unsigned long long>(expected),
                static_cast<unsigned long long>(expected > m_callMessages ? expected - m_callMessages : 0),
                m_callErrors);
    if (m_settings.serverPid) {
        std::printf("server RSS              %ld KB idle, %ld KB with %zu desks, %ld KB after the calls\n",
                    baseline, loaded, m_registered, afterCalls);
        std::printf(
            "server CPU              %.2f s for the registrations, %.2f s for the calls (%.0f calls per CPU "
            "second)\n",
            cpuAfterRegistration - cpuAtStart, cpuAfterCalls - cpuAfterRegistration,
            static_cast<double>(m_finishedCalls) / std::max(cpuAfterCalls - cpuAfterRegistration, 0.01));
        if (m_registered > 0) {
            std::printf("server RSS per desk     %.1f KB\n",
                        static_cast<double>(loaded - baseline) / static_cast<double>(m_registered));
        }
    }
    for (auto& desk : m_desks) {
        desk->close();
    }
    m_io.run_for(std::chrono::milliseconds(500));
    return m_registered == m_settings.desks && m_finishedCalls == calls ? 0 : 1;
}

void Load::openNextDesk() {
    if (m_nextDesk >= m_desks.size()) {
        return;
    }
    const std::size_t index = m_nextDesk++;
    m_desks[index]->open(m_sources[index % m_sources.size()], m_settings.port);
}

void Load::registered(BenchDesk&) {
    ++m_registered;
    openNextDesk();
}

void Load::failed(BenchDesk& desk, const ErrorCode& error, const char* stage) {
    if (m_failures++ < 5) {
        std::fprintf(stderr, "desk %zu: %s failed: %s\n", desk.index(), stage, error.message().c_str());
    }
    if (!m_inCallPhase) {
        openNextDesk();
    }
}

void Load::startNextCall() {
    if (m_nextCall >= m_calls.size() || deadlinePassed()) {
        return;
    }
    const std::size_t call = m_nextCall++;
    BenchDesk& caller = *m_desks[2 * call];
    BenchDesk& callee = *m_desks[2 * call + 1];
    caller.call = call;
    caller.isCaller = true;
    callee.call = call;
    m_calls[call].requested = Clock::now();
    caller.send(
        kelvor::protocol::encodeCallRequest(callee.deskId(), caller.deskId(), "bench", "Remote Desktop"));
}

void Load::finishCall(std::size_t call) {
    if (m_calls[call].finished) {
        return;
    }
    m_calls[call].finished = true;
    ++m_finishedCalls;
    startNextCall();
}

void Load::received(BenchDesk& desk, std::string_view text) {
    using namespace kelvor::protocol;
    const DecodedMessage message = decodeServerMessage(text);
    if (std::holds_alternative<Registered>(message)) {
        registered(desk);
        return;
    }
    if (!m_inCallPhase) {
        return;
    }
    ++m_callMessages;
    Call& call = m_calls[desk.call];
    if (const auto* incoming = std::get_if<IncomingCall>(&message)) {
        call.sessionId = incoming->sessionId;
        desk.send(encodeCallAccepted(incoming->sessionId));
    } else if (std::holds_alternative<CallAccepted>(message)) {
        m_setupMilliseconds.push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - call.requested).count());
        desk.send(R"({"type":"offer","sessionId":")" + call.sessionId + R"(","sdp":"v=0 bench offer"})");
    } else if (std::holds_alternative<Ignored>(message) && text.starts_with(R"({"type":"offer")")) {
        desk.send(R"({"type":"answer","sessionId":")" + call.sessionId + R"(","sdp":"v=0 bench answer"})");
    } else if (std::holds_alternative<Ignored>(message) && text.starts_with(R"({"type":"answer")")) {
        desk.send(encodeHangup(call.sessionId));
    } else if (std::holds_alternative<CallEnded>(message)) {
        finishCall(desk.call);
    } else if (std::holds_alternative<CallError>(message) || std::holds_alternative<CallRejected>(message)) {
        ++m_callErrors;
        finishCall(desk.call);
    }
}

std::optional<std::size_t> parsedCount(const char* text) {
    std::size_t value = 0;
    const std::string_view view(text);
    const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), value);
    if (error != std::errc{} || end != view.data() + view.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

int main(int argc, char* argv[]) {
    Settings settings;
    for (int index = 1; index < argc; ++index) {
        const std::string flag = argv[index];
        if (flag == "--help") {
            std::puts(
                "Usage: signal_load [--port N] [--desks N] [--calls N] [--call-concurrency N]\n"
                "                   [--connect-concurrency N] [--server-pid PID] [--seconds N]\n"
                "Dials kelvor-signal on 127.0.0.1 only, from up to 4,000 desks per loopback source address\n"
                "(127.0.0.1, 127.0.0.2, ...). Every call uses its own pair of desks, so calls <= desks / 2.");
            return 0;
        }
        const std::optional<std::size_t> value =
            index + 1 < argc ? parsedCount(argv[index + 1]) : std::nullopt;
        if (!value) {
            std::fprintf(stderr, "signal_load: %s needs a number\n", flag.c_str());
            return 2;
        }
        ++index;
        if (flag == "--port") {
            settings.port = static_cast<std::uint16_t>(*value);
        } else if (flag == "--desks") {
            settings.desks = std::min<std::size_t>(*value, 200000);
        } else if (flag == "--calls") {
            settings.calls = *value;
        } else if (flag == "--call-concurrency") {
            settings.callConcurrency = std::max<std::size_t>(*value, 1);
        } else if (flag == "--connect-concurrency") {
            settings.connectConcurrency = std::max<std::size_t>(*value, 1);
        } else if (flag == "--server-pid") {
            settings.serverPid = static_cast<int>(*value);
        } else if (flag == "--seconds") {
            settings.seconds = static_cast<int>(std::min<std::size_t>(*value, 3600));
        } else {
            std::fprintf(stderr, "signal_load: unknown option %s\n", flag.c_str());
            return 2;
        }
    }
    Load load(settings);
    return load.run();
}
