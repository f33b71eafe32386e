#pragma once

#include <hiredis/hiredis.h>

#include <sys/types.h>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace kelvor::signal::test {

// A real redis-server of the test's own: on a free 127.0.0.1 port, its files in a temporary folder,
// nothing saved unless durable. It can be stopped, frozen and started again on the same port to test
// failures; a durable one keeps its data across (an append-only file, synced on every write).
class RedisServerProcess {
public:
    explicit RedisServerProcess(bool durable = false);
    ~RedisServerProcess();
    RedisServerProcess(const RedisServerProcess&) = delete;
    RedisServerProcess& operator=(const RedisServerProcess&) = delete;

    // Starts it and waits until it answers PING; false if it never does.
    bool start();
    // SIGTERM, and waits for it to exit.
    void stop();
    // SIGSTOP / SIGCONT: the port stays open and nothing answers.
    void freeze();
    void thaw();

    std::uint16_t port() const { return m_port; }
    std::string url(unsigned database = 0) const;

    // Runs one command over a blocking connection of its own, for checks beside the client under
    // test; "(nil)", the integer, the string or "ERR ..." as text.
    std::string run(const std::vector<std::string>& words, unsigned database = 0) const;

private:
    bool spawn();

    std::filesystem::path m_folder;
    std::uint16_t m_port = 0;
    bool m_durable = false;
    pid_t m_pid = -1;
    bool m_started = false;
};

// A port the kernel just handed out on 127.0.0.1: free a moment ago, for the process started next.
std::uint16_t freeLoopbackPort();

// Runs the loop until the condition holds or the time is up; whether it holds.
bool runUntil(boost::asio::io_context& io, const std::function<bool()>& done,
              std::chrono::milliseconds limit = std::chrono::seconds(5));
// Runs the loop for the whole time.
void runFor(boost::asio::io_context& io, std::chrono::milliseconds time);

}  // namespace kelvor::signal::test
