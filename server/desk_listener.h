#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstdint>
#include <functional>
#include <string>

#include "event_log.h"

namespace kelvor::signal {

// The listening socket: accepts one connection after another and hands each on, until closed.
// Runs on the server's thread.
class DeskListener {
public:
    using Accepted = std::function<void(boost::asio::ip::tcp::socket socket)>;

    DeskListener(boost::asio::io_context& io, const EventLog& log);

    // Binds (SO_REUSEADDR) and listens; false with the reason in failure.
    bool listen(const std::string& address, std::uint16_t port, std::string& failure);
    // The bound port.
    std::uint16_t port() const;
    void start(Accepted accepted);
    // Nothing is accepted after this.
    void close();

private:
    void accept();
    void onAccept(boost::system::error_code error, boost::asio::ip::tcp::socket socket);

    boost::asio::ip::tcp::acceptor m_acceptor;
    boost::asio::steady_timer m_retryTimer;
    const EventLog& m_log;
    Accepted m_accepted;
    bool m_closed = false;
};

}  // namespace kelvor::signal
