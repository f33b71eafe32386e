/*
 * Runs a real redis-server as a child process for the tests, on a loopback port and in a temporary
 * folder of its own. Starting spawns the child and polls it with PING until it answers; stopping,
 * freezing and thawing are signals to the process id, which is -1 when no child is held. Queries
 * made through run use a short-lived blocking hiredis connection, separate from the asynchronous
 * connections under test. Those advance only while runUntil or runFor drives their event loop.
 */
#include "redis_server_process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

extern char** environ;

namespace kelvor::signal::test {

// Binds to port 0 so that the kernel picks a free port, then reads the choice back. The socket is
// closed before returning, so the port is not reserved and another process may take it first.
// Returns 0 if binding or reading back fails.
std::uint16_t freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    std::uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(fd);
    return port;
}

namespace {

// Flattens a reply to text that tests can compare with ==. Cases without text of their own get a
// word in parentheses, and an error reply comes back as its message, like a string.
std::string replyText(const redisReply* reply) {
    if (reply == nullptr) {
        return "(no reply)";
    }
    switch (reply->type) {
        case REDIS_REPLY_NIL:
            return "(nil)";
        case REDIS_REPLY_INTEGER:
            return std::to_string(reply->integer);
        case REDIS_REPLY_STRING:
        case REDIS_REPLY_STATUS:
        case REDIS_REPLY_ERROR:
            return std::string(reply->str, reply->len);
        case REDIS_REPLY_ARRAY:
            // PUBSUB NUMSUB's channel, count pairs: the first count.
            if (reply->elements == 2 && reply->element[1]->type == REDIS_REPLY_INTEGER) {
                return std::to_string(reply->element[1]->integer);
            }
            return "(array)";
        default:
            return "(other)";
    }
}

}  // namespace

RedisServerProcess::RedisServerProcess(bool durable) : m_durable(durable) {
    char pattern[] = "/tmp/kelvor-redis-XXXXXX";
    m_folder = ::mkdtemp(pattern);
    m_port = freeLoopbackPort();
}

RedisServerProcess::~RedisServerProcess() {
    // A stopped process does not act on SIGTERM until it is continued, so without this the wait in
    // stop() would hang on a frozen server.
    thaw();
    stop();
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
}

bool RedisServerProcess::start() {
    // The first start moves to another free port if this one was taken meanwhile; a restart keeps it.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (spawn()) {
            m_started = true;
            return true;
        }
        // Clients hold the address from before the restart, so a server that has run once must not
        // change its port.
        if (m_started) {
            return false;
        }
        m_port = freeLoopbackPort();
    }
    return false;
}

bool RedisServerProcess::spawn() {
    const std::string port = std::to_string(m_port);
    const std::string folder = m_folder.string();
    const std::string log = (m_folder / "redis.log").string();
    std::vector<std::string> words = {
        "redis-server", "--port", port,        "--bind", "127.0.0.1",   "--dir", folder, "--save", "",
        "--appendonly", "no",     "--logfile", log,      "--daemonize", "no"};
    if (m_durable) {
        // These follow the earlier "--appendonly no", and Redis lets the later setting win. The
        // words must be complete before argv is built, since argv points into their storage.
        words.insert(words.end(), {"--appendonly", "yes", "--appendfsync", "always"});
    }
    std::vector<char*> argv;
    for (auto& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    if (::posix_spawnp(&m_pid, "redis-server", nullptr, nullptr, argv.data(), environ) != 0) {
        m_pid = -1;
        return false;
    }
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < giveUp) {
        int status = 0;
        // The child is reaped here, so its id must be forgotten: the system may reuse it, and
        // stop() would then signal a stranger.
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            // It could not listen: whatever answers on the port is not ours.
            m_pid = -1;
            return false;
        }
        if (run({"PING"}) == "PONG") {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    stop();
    return false;
}

void RedisServerProcess::stop() {
    if (m_pid <= 0) {
        return;
    }
    ::kill(m_pid, SIGTERM);
    // Waiting for the exit means the port is no longer held by the old server when start()
    // follows.
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
}

void RedisServerProcess::freeze() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGSTOP);
    }
}

void RedisServerProcess::thaw() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGCONT);
    }
}

std::string RedisServerProcess::url(unsigned database) const {
    return "redis://127.0.0.1:" + std::to_string(m_port) + "/" + std::to_string(database);
}

std::string RedisServerProcess::run(const std::vector<std::string>& words, unsigned database) const {
    const timeval timeout{1, 0};
    redisContext* context = redisConnectWithTimeout("127.0.0.1", m_port, timeout);
    if (context == nullptr || context->err != 0) {
        redisFree(context);
        return "(unreachable)";
    }
    // Limits each command as well as the connect to one second, so a frozen server yields "(no
    // reply)" instead of blocking the test.
    redisSetTimeout(context, timeout);
    // Passes lengths along with the pointers, so words may hold spaces or NUL bytes.
    auto command = [context](const std::vector<std::string>& parts) {
        std::vector<const char*> pointers;
        std::vector<std::size_t> lengths;
        for (const auto& part : parts) {
            pointers.push_back(part.data());
            lengths.push_back(part.size());
        }
        auto* reply = static_cast<redisReply*>(
            redisCommandArgv(context, static_cast<int>(parts.size()), pointers.data(), lengths.data()));
        std::string text = replyText(reply);
        freeReplyObject(reply);
        return text;
    };
    // The chosen database belongs to the connection, so SELECT must go over the same context as
    // the command.
    if (database != 0) {
        command({"SELECT", std::to_string(database)});
    }
    std::string text = command(words);
    redisFree(context);
    return text;
}

bool runUntil(boost::asio::io_context& io, const std::function<bool()>& done,
              std::chrono::milliseconds limit) {
    const auto giveUp = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < giveUp) {
        // A loop that ran out of work stays stopped, and run_for would return at once without
        // this.
        io.restart();
        io.run_for(std::chrono::milliseconds(5));
    }
    // Asked once more, so a condition met in the last 5 ms slice still counts. The predicate must
    // therefore bear repeated calls.
    return done();
}

void runFor(boost::asio::io_context& io, std::chrono::milliseconds time) {
    runUntil(
        io, [] { return false; }, time);
}

}  // namespace kelvor::signal::test
