/*
 * Opens a TCP acceptor on one address and port, then keeps one accept pending at a time: a
 * completed accept hands its socket to the callback given to start and asks for the next, while a
 * failed one goes through the retry timer first. listen has to succeed before start. The pending
 * handlers capture this, so the object must outlive them on the io_context.
 */
#include "desk_listener.h"

namespace kelvor::signal {

namespace asio = boost::asio;
using Tcp = asio::ip::tcp;
using ErrorCode = boost::system::error_code;

namespace {

constexpr std::chrono::milliseconds kAcceptRetryDelay{100};

}  // namespace

DeskListener::DeskListener(asio::io_context& io, const EventLog& log)
    : m_acceptor(io), m_retryTimer(io), m_log(log) {}

bool DeskListener::listen(const std::string& address, std::uint16_t port, std::string& failure) {
    ErrorCode error;
    const auto ip = asio::ip::make_address(address, error);
    if (error) {
        failure = "not an IP address: " + address;
        return false;
    }
    const Tcp::endpoint endpoint(ip, port);
    m_acceptor.open(endpoint.protocol(), error);
    // Each later step runs only while error is clear, so the first failure is the one reported.
    if (!error) {
        m_acceptor.set_option(asio::socket_base::reuse_address(true), error);
    }
    if (!error) {
        m_acceptor.bind(endpoint, error);
    }
    if (!error) {
        m_acceptor.listen(asio::socket_base::max_listen_connections, error);
    }
    if (error) {
        failure = "cannot listen on " + address + ":" + std::to_string(port) + ": " + error.message();
        return false;
    }
    return true;
}

std::uint16_t DeskListener::port() const {
    ErrorCode error;
    // After listening on port 0 this gives the port the system chose; without an open acceptor it
    // gives 0 instead of throwing.
    return m_acceptor.local_endpoint(error).port();
}

void DeskListener::start(Accepted accepted) {
    m_accepted = std::move(accepted);
    m_closed = false;
    accept();
}

void DeskListener::close() {
    // Set before the cancellations, because a completion already queued can still arrive without
    // an error; both handlers check this flag.
    m_closed = true;
    ErrorCode ignored;
    m_acceptor.close(ignored);
    m_retryTimer.cancel();
}

void DeskListener::accept() {
    m_acceptor.async_accept(
        [this](ErrorCode error, Tcp::socket socket) { onAccept(error, std::move(socket)); });
}

void DeskListener::onAccept(ErrorCode error, Tcp::socket socket) {
    if (m_closed || error == asio::error::operation_aborted) {
        return;
    }
    if (error) {
        // Out of descriptors, most likely: wait a moment instead of spinning on the error.
        m_log.write("accept failed: " + error.message());
        m_retryTimer.expires_after(kAcceptRetryDelay);
        m_retryTimer.async_wait([this](ErrorCode timerError) {
            if (!timerError && !m_closed) {
                accept();
            }
        });
        return;
    }
    m_accepted(std::move(socket));
    accept();
}

}  // namespace kelvor::signal
