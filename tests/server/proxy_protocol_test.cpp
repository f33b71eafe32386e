#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "protocol/desk_proof.h"
#include "protocol/message_codec.h"
#include "proxy_header.h"
#include "redis_server_process.h"
#include "self_signed_certificate.h"
#include "signal_server.h"

extern char** environ;

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace protocol = kelvor::protocol;
using Tcp = asio::ip::tcp;
using kelvor::signal::AddressRange;
using kelvor::signal::kProxyHeaderTimeout;
using kelvor::signal::parseAddressRange;
using kelvor::signal::ServerOptions;
using kelvor::signal::SignalServer;
using namespace std::chrono_literals;

std::string bigEndian16(unsigned value) {
    return {static_cast<char>(value >> 8), static_cast<char>(value & 0xFF)};
}

// What a balancer sends first for a desk at source that dialled destination (IPv4 only here).
std::string proxyHeader(const Tcp::endpoint& source, const Tcp::endpoint& destination) {
    const auto from = source.address().to_v4().to_bytes();
    const auto to = destination.address().to_v4().to_bytes();
    return std::string("\r\n\r\n\0\r\nQUIT\n\x21\x11\x00\x0C", 16) + std::string(from.begin(), from.end()) +
           std::string(to.begin(), to.end()) + bigEndian16(source.port()) + bigEndian16(destination.port());
}

Tcp::endpoint endpoint(const char* address, std::uint16_t port) {
    return {asio::ip::make_address(address), port};
}

// A server of the test's own whose log lines the test reads.
class LoggedServer {
public:
    explicit LoggedServer(ServerOptions options)
        : m_server(std::move(options), kelvor::signal::EventLog([this](std::string_view line) {
                       std::lock_guard lock(m_mutex);
                       m_lines.emplace_back(line);
                       m_changed.notify_all();
                   })) {}

    static ServerOptions defaults(const std::vector<std::string>& trusted) {
        ServerOptions options;
        options.port = 0;
        options.maxPerAddress = 1;
        for (const std::string& range : trusted) {
            options.trustedProxies.push_back(*parseAddressRange(range));
        }
        return options;
    }

    bool start() { return m_server.start(); }
    std::uint16_t port() const { return m_server.port(); }
    SignalServer& server() { return m_server; }

    // Whether a line holding the text is logged within the time.
    bool waitForLine(const std::string& text, std::chrono::milliseconds limit = 5s) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] { return holdsLocked(text); });
    }
    bool logged(const std::string& text) {
        std::lock_guard lock(m_mutex);
        return holdsLocked(text);
    }
    std::string log() {
        std::lock_guard lock(m_mutex);
        std::string all;
        for (const std::string& line : m_lines) {
            all += line + "\n";
        }
        return all;
    }

private:
    bool holdsLocked(const std::string& text) const {
        return std::any_of(m_lines.begin(), m_lines.end(),
                           [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;
    SignalServer m_server;
};

// A desk's connection made by hand from a source address of the test's choice, writing what it
// likes before its WebSocket opening. Blocking, with a receive time-out so that no test hangs.
class HandDesk {
public:
    HandDesk(const char* source, std::uint16_t port) : m_socket(m_io) {
        m_socket.open(Tcp::v4());
        m_socket.bind(endpoint(source, 0));
        m_socket.connect(endpoint("127.0.0.1", port));
        const timeval timeout{5, 0};
        ::setsockopt(m_socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    }

    Tcp::endpoint local() const { return m_socket.local_endpoint(); }
    void write(const std::string& bytes) { asio::write(m_socket, asio::buffer(bytes)); }

    // Opens the WebSocket as desk deskId and answers the challenge for the server named; the first
    // frame after the proof ("registered" ...), or why it went wrong.
    std::string registerAs(const std::string& deskId, const protocol::DialledServer& dialled) {
        websocket::stream<Tcp::socket&> stream(m_socket);
        return registerOn(stream, deskId, dialled);
    }
    // The same over TLS, trusting any certificate.
    std::string registerOverTls(const std::string& deskId, const protocol::DialledServer& dialled) {
        asio::ssl::context tls(asio::ssl::context::tls_client);
        websocket::stream<asio::ssl::stream<Tcp::socket&>> stream(m_socket, tls);
        beast::error_code error;
        stream.next_layer().handshake(asio::ssl::stream_base::client, error);
        if (error) {
            return "TLS handshake failed: " + error.message();
        }
        return registerOn(stream, deskId, dialled);
    }

    // Whether the server closes the connection within the time, without writing anything first.
    bool closedByServer() {
        char byte = 0;
        beast::error_code error;
        const std::size_t read = m_socket.read_some(asio::buffer(&byte, 1), error);
        // A reset, when what the test wrote was left unread.
        return read == 0 && (error == asio::error::eof || error == asio::error::connection_reset);
    }

private:
    template <class Stream>
    static std::string registerOn(Stream& stream, const std::string& deskId,
                                  const protocol::DialledServer& dialled) {
        beast::error_code error;
        stream.handshake(dialled.host + ":" + std::to_string(dialled.port),
                         "/desktop?deskId=" + deskId + "&name=PC&os=windows", error);
        if (error) {
            return "WebSocket opening failed: " + error.message();
        }
        beast::flat_buffer buffer;
        stream.read(buffer, error);
        if (error) {
            return "no challenge: " + error.message();
        }
        const auto challenge = protocol::decodeServerMessage(beast::buffers_to_string(buffer.data()));
        const auto* decoded = std::get_if<protocol::Challenge>(&challenge);
        if (decoded == nullptr) {
            return "no challenge";
        }
        const auto key = protocol::DeskKey::generate();
        const std::string signature =
            key->sign(protocol::proofMessage(dialled, protocol::DeskId(deskId), decoded->nonce));
        stream.write(asio::buffer(protocol::encode(protocol::Proof{key->publicKey(), signature, dialled})));
        buffer.clear();
        stream.read(buffer, error);
        if (error == websocket::error::closed) {
            return "closed: " + std::string(stream.reason().reason.c_str());
        }
        return error ? error.message() : beast::buffers_to_string(buffer.data());
    }

    asio::io_context m_io;
    Tcp::socket m_socket;
};

bool isRegistered(const std::string& answer) {
    return answer.find(R"("type":"registered")") != std::string::npos;
}

}  // namespace

// The header's source stands for the connection in the limits and the log, and its destination is
// where the desk dialled: a proxy dialling over loopback makes no loopback desk.
TEST(ProxyProtocol, TheHeadersAddressesAreTheDesks) {
    LoggedServer node(LoggedServer::defaults({"127.0.0.1"}));
    ASSERT_TRUE(node.start());
    const Tcp::endpoint publicFront = endpoint("198.51.100.1", 443);

    HandDesk first("127.0.0.1", node.port());
    first.write(proxyHeader(endpoint("192.0.2.7", 50000), publicFront));
    EXPECT_TRUE(isRegistered(first.registerAs("100000001", {"198.51.100.1", 443})));
    EXPECT_TRUE(node.logged("from 192.0.2.7:50000 via 127.0.0.1:" + std::to_string(first.local().port())))
        << node.log();

    // --max-per-address 1 counts the desk's address, not the balancer's.
    HandDesk sameSource("127.0.0.1", node.port());
    sameSource.write(proxyHeader(endpoint("192.0.2.7", 50001), publicFront));
    EXPECT_TRUE(sameSource.closedByServer());
    EXPECT_TRUE(node.waitForLine("connection from 192.0.2.7:50001 via")) << node.log();
    HandDesk otherSource("127.0.0.1", node.port());
    otherSource.write(proxyHeader(endpoint("192.0.2.8", 50000), publicFront));
    EXPECT_TRUE(isRegistered(otherSource.registerAs("100000002", {"198.51.100.1", 443})));

    // The desk reached a public address: loopback names are not this server's for it.
    HandDesk loopbackName("127.0.0.1", node.port());
    loopbackName.write(proxyHeader(endpoint("192.0.2.9", 50000), publicFront));
    EXPECT_FALSE(isRegistered(loopbackName.registerAs("100000003", {"127.0.0.1", 443})));
    // The port a desk dials is the balancer's.
    HandDesk nodePort("127.0.0.1", node.port());
    nodePort.write(proxyHeader(endpoint("192.0.2.10", 50000), publicFront));
    EXPECT_FALSE(isRegistered(nodePort.registerAs("100000004", {"198.51.100.1", node.port()})));
}

TEST(ProxyProtocol, ALocalHeaderIsTheBalancersOwnConnection) {
    LoggedServer node(LoggedServer::defaults({"127.0.0.0/8"}));
    ASSERT_TRUE(node.start());
    HandDesk check("127.0.0.1", node.port());
    check.write(std::string("\r\n\r\n\0\r\nQUIT\n\x20\x00\x00\x00", 16));
    EXPECT_TRUE(isRegistered(check.registerAs("100000001", {"127.0.0.1", node.port()})));
    EXPECT_TRUE(node.logged("from 127.0.0.1:" + std::to_string(check.local().port()))) << node.log();
    EXPECT_FALSE(node.logged(" via ")) << node.log();
}

// TLS at the node behind a balancer: the header first, then the TLS handshake.
TEST(ProxyProtocol, TlsFollowsTheHeader) {
    const auto folder = std::filesystem::temp_directory_path() / ("proxy-tls-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    ServerOptions options = LoggedServer::defaults({"127.0.0.1"});
    ASSERT_TRUE(kelvor::test::writeSelfSignedCertificate(folder.string(), options.tlsCertificateFile,
                                                         options.tlsKeyFile));
    LoggedServer node(options);
    ASSERT_TRUE(node.start());
    HandDesk desk("127.0.0.1", node.port());
    desk.write(proxyHeader(endpoint("192.0.2.7", 50000), endpoint("198.51.100.1", 443)));
    EXPECT_TRUE(isRegistered(desk.registerOverTls("100000001", {"198.51.100.1", 443})));
    EXPECT_TRUE(node.logged("from 192.0.2.7:50000 via")) << node.log();
    node.server().stop();
    std::filesystem::remove_all(folder);
}

// A trusted balancer's connection without a fit header goes, counted; the log says so once a
// minute, not once a connection.
TEST(ProxyProtocol, ATrustedConnectionWithoutAFitHeaderIsClosedAndCounted) {
    LoggedServer node(LoggedServer::defaults({"127.0.0.1"}));
    ASSERT_TRUE(node.start());
    const std::string refusals[] = {
        "GET /desktop?deskId=100000001 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
        std::string("\r\n\r\n\0\r\nQUIT\n\x21\x12\x00\x0C", 16) + std::string(12, '\x01'),
        "PROXY TCP4 192.0.2.7 198.51.100.1 50000\r\n",
        std::string("\r\n\r\n\0\r\nQUIT\n\x21\x11\xFF\xFF", 16),
    };
    for (const std::string& bytes : refusals) {
        HandDesk desk("127.0.0.1", node.port());
        desk.write(bytes);
        EXPECT_TRUE(desk.closedByServer());
    }
    EXPECT_TRUE(node.waitForLine("refused: no PROXY header")) << node.log();
    EXPECT_EQ(node.server().statistics().refusedProxyHeaders, std::uint64_t{4});
    EXPECT_FALSE(node.logged("unsupported family")) << node.log();
    EXPECT_EQ(node.server().statistics().connections, std::size_t{0});

    // A stop does not wait for a header still to come.
    HandDesk waiting("127.0.0.1", node.port());
    waiting.write("PROXY TCP4");
    const auto stopping = std::chrono::steady_clock::now();
    node.server().stop();
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, kProxyHeaderTimeout);
    EXPECT_TRUE(waiting.closedByServer());
}

// A header from anybody else is not believed: the connection is what it is, and a header is no
// WebSocket opening.
TEST(ProxyProtocol, AHeaderFromAnUntrustedAddressIsRefused) {
    for (const std::vector<std::string>& trusted :
         {std::vector<std::string>{}, {"127.0.0.2", "10.0.0.0/8"}}) {
        LoggedServer node(LoggedServer::defaults(trusted));
        ASSERT_TRUE(node.start());
        HandDesk desk("127.0.0.1", node.port());
        desk.write(proxyHeader(endpoint("192.0.2.7", 50000), endpoint("198.51.100.1", 443)));
        EXPECT_FALSE(isRegistered(desk.registerAs("100000001", {"198.51.100.1", 443})));
        EXPECT_TRUE(node.waitForLine("from 127.0.0.1:" + std::to_string(desk.local().port()))) << node.log();
        EXPECT_FALSE(node.logged("192.0.2.7")) << node.log();
    }
}

// The header must be in within two seconds of the connection, however slowly it trickles.
TEST(ProxyProtocol, AHeaderNotInWithinTwoSecondsIsRefused) {
    EXPECT_EQ(kProxyHeaderTimeout, 2s);
    LoggedServer node(LoggedServer::defaults({"127.0.0.1"}));
    ASSERT_TRUE(node.start());
    const std::string header = proxyHeader(endpoint("192.0.2.7", 50000), endpoint("198.51.100.1", 443));
    HandDesk slow("127.0.0.1", node.port());
    slow.write(header.substr(0, 10));
    std::this_thread::sleep_for(kProxyHeaderTimeout - 300ms);
    slow.write(header.substr(10, 10));
    EXPECT_FALSE(node.logged("refused")) << node.log();
    EXPECT_TRUE(slow.closedByServer());
    EXPECT_TRUE(node.waitForLine("refused: no whole PROXY header within 2000 ms")) << node.log();

    // Just inside the time, a whole header is taken.
    HandDesk late("127.0.0.1", node.port());
    late.write(header.substr(0, 10));
    std::this_thread::sleep_for(kProxyHeaderTimeout - 300ms);
    late.write(header.substr(10));
    EXPECT_TRUE(isRegistered(late.registerAs("100000001", {"198.51.100.1", 443})));
}

namespace {

// HAProxy of the test's own in front of one node, speaking send-proxy-v2 to it.
class Balancer {
public:
    bool start(std::uint16_t nodePort) {
        m_folder = std::filesystem::temp_directory_path() / ("haproxy-" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_folder);
        m_port = kelvor::signal::test::freeLoopbackPort();
        const auto configuration = (m_folder / "haproxy.cfg").string();
        std::ofstream(configuration) << "defaults\n"
                                        "  mode tcp\n"
                                        "  timeout connect 2s\n"
                                        "  timeout client 30s\n"
                                        "  timeout server 30s\n"
                                        "frontend desks\n"
                                        "  bind 127.0.0.1:"
                                     << m_port
                                     << "\n"
                                        "  default_backend nodes\n"
                                        "backend nodes\n"
                                        "  server node1 127.0.0.1:"
                                     << nodePort << " send-proxy-v2\n";
        std::vector<std::string> words = {"haproxy", "-db", "-q", "-f", configuration};
        std::vector<char*> argv;
        for (std::string& word : words) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        if (::posix_spawnp(&m_pid, "haproxy", nullptr, nullptr, argv.data(), environ) != 0) {
            m_pid = -1;
            return false;
        }
        for (int attempt = 0; attempt < 100; ++attempt) {
            asio::io_context io;
            Tcp::socket probe(io);
            beast::error_code error;
            probe.connect(endpoint("127.0.0.1", m_port), error);
            if (!error) {
                return true;
            }
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    std::uint16_t port() const { return m_port; }
    ~Balancer() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
        std::filesystem::remove_all(m_folder);
    }

private:
    std::filesystem::path m_folder;
    std::uint16_t m_port = 0;
    pid_t m_pid = -1;
};

}  // namespace

// The real balancer: desks from two loopback addresses are two sources to the node, each within
// --max-per-address 1, and each signs for the balancer's address and port, the one it dialled.
TEST(ProxyProtocol, BehindHAProxyEachDeskHasItsOwnAddress) {
    LoggedServer node(LoggedServer::defaults({"127.0.0.1"}));
    ASSERT_TRUE(node.start());
    Balancer balancer;
    ASSERT_TRUE(balancer.start(node.port())) << "haproxy did not start (scripts/setup installs it)";

    HandDesk first("127.0.0.2", balancer.port());
    EXPECT_TRUE(isRegistered(first.registerAs("100000001", {"127.0.0.1", balancer.port()})));
    EXPECT_TRUE(node.logged("from 127.0.0.2:" + std::to_string(first.local().port()) + " via 127.0.0.1:"))
        << node.log();
    HandDesk second("127.0.0.3", balancer.port());
    EXPECT_TRUE(isRegistered(second.registerAs("100000002", {"127.0.0.1", balancer.port()})));
    HandDesk sameAsFirst("127.0.0.2", balancer.port());
    EXPECT_FALSE(isRegistered(sameAsFirst.registerAs("100000003", {"127.0.0.1", balancer.port()})));
    EXPECT_TRUE(node.waitForLine("refused: too many from this address")) << node.log();
}
