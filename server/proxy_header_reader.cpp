#include "proxy_header_reader.h"

#include <boost/asio/read.hpp>

namespace kelvor::signal {

namespace asio = boost::asio;
using ErrorCode = boost::system::error_code;

ProxyHeaderReader::ProxyHeaderReader(asio::ip::tcp::socket socket, std::chrono::milliseconds timeout,
                                     Done done)
    : m_socket(std::move(socket))
    , m_deadline(m_socket.get_executor())
    , m_timeout(timeout)
    , m_done(std::move(done)) {}

void ProxyHeaderReader::start() {
    m_deadline.expires_after(m_timeout);
    m_deadline.async_wait([self = shared_from_this()](ErrorCode error) {
        if (!error && !self->m_finished) {
            self->m_timedOut = true;
            ErrorCode ignored;
            self->m_socket.close(ignored);
        }
    });
    readMore(readProxyHeader({}).needed);
}

void ProxyHeaderReader::cancel() {
    m_finished = true;
    m_deadline.cancel();
    ErrorCode ignored;
    m_socket.close(ignored);
}

void ProxyHeaderReader::readMore(std::size_t needed) {
    const std::size_t had = m_received.size();
    m_received.resize(needed);
    asio::async_read(m_socket, asio::buffer(m_received.data() + had, needed - had),
                     [self = shared_from_this()](ErrorCode error, std::size_t) {
                         if (self->m_finished) {
                             return;
                         }
                         if (error) {
                             ProxyHeaderRead failed{ProxyHeaderRead::Outcome::Refused, 0, {}, {}};
                             failed.reason = self->m_timedOut
                                                 ? "no whole PROXY header within " +
                                                       std::to_string(self->m_timeout.count()) + " ms"
                                                 : "closed before the end of its PROXY header";
                             self->finish(failed);
                             return;
                         }
                         const ProxyHeaderRead read = readProxyHeader(self->m_received);
                         if (read.outcome == ProxyHeaderRead::Outcome::Incomplete) {
                             self->readMore(read.needed);
                         } else {
                             self->finish(read);
                         }
                     });
}

void ProxyHeaderReader::finish(const ProxyHeaderRead& read) {
    m_finished = true;
    m_deadline.cancel();
    m_done(std::move(m_socket), read);
}

}  // namespace kelvor::signal
