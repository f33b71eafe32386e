#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "proxy_header.h"

namespace kelvor::signal {

// Reads what a trusted balancer sends first on a connection, its PROXY header, exactly to the
// header's end (what follows is the desk's TLS or HTTP), within a time counted from the start.
class ProxyHeaderReader : public std::enable_shared_from_this<ProxyHeaderReader> {
public:
    // The socket back, with the header, or why it was refused.
    using Done = std::function<void(boost::asio::ip::tcp::socket socket, const ProxyHeaderRead& read)>;

    ProxyHeaderReader(boost::asio::ip::tcp::socket socket, std::chrono::milliseconds timeout, Done done);
    void start();
    // Drops the socket; done is not called.
    void cancel();

private:
    void readMore(std::size_t needed);
    void finish(const ProxyHeaderRead& read);

    boost::asio::ip::tcp::socket m_socket;
    boost::asio::steady_timer m_deadline;
    std::chrono::milliseconds m_timeout;
    Done m_done;
    std::string m_received;
    bool m_timedOut = false;
    bool m_finished = false;
};

}  // namespace kelvor::signal
