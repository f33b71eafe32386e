#include "redis_asio_adapter.h"

#include <hiredis/async.h>
#include <hiredis/hiredis.h>

#include <cstring>
#include <memory>

#if defined(_WIN32)
#error "watching a hiredis socket on Windows needs a socket type in place of stream_descriptor"
#else
#include <boost/asio/posix/stream_descriptor.hpp>
#endif

namespace kelvor::signal {

namespace {

// The platform's part: a handle that waits on a socket it does not own.
#if !defined(_WIN32)
using WatchedSocket = boost::asio::posix::stream_descriptor;

void letGo(WatchedSocket& socket) {
    if (socket.is_open()) {
        boost::system::error_code ignored;
        socket.cancel(ignored);
        // Deregisters from the reactor without closing: hiredis closes the socket itself.
        static_cast<void>(socket.release());
    }
}
#endif

// Each wait that Asio starts on an idle descriptor re-arms it in the reactor, which checks the
// readiness afresh: input left over after hiredis's short read, or write space free all along, is
// reported at once rather than waiting for an edge that never comes.
class Watcher : public std::enable_shared_from_this<Watcher> {
public:
    Watcher(boost::asio::io_context& io, redisAsyncContext* context, std::size_t maxBufferedBytes)
        : m_socket(io), m_context(context), m_maxBufferedBytes(maxBufferedBytes) {}

    ~Watcher() { letGo(m_socket); }

    bool watch(int fd) {
        boost::system::error_code error;
        m_socket.assign(fd, error);
        return !error;
    }

    // hiredis keeps this watcher alive through ev.data until its cleanup hook runs.
    void keepAlive() { m_self = shared_from_this(); }

    static void addRead(void* data) { static_cast<Watcher*>(data)->wantRead(true); }
    static void delRead(void* data) { static_cast<Watcher*>(data)->wantRead(false); }
    static void addWrite(void* data) { static_cast<Watcher*>(data)->wantWrite(true); }
    static void delWrite(void* data) { static_cast<Watcher*>(data)->wantWrite(false); }
    static void cleanup(void* data) {
        auto* watcher = static_cast<Watcher*>(data);
        watcher->m_context = nullptr;
        letGo(watcher->m_socket);
        // Handlers still queued hold their own reference and find no context.
        watcher->m_self.reset();
    }

private:
    void wantRead(bool wanted) {
        m_reading = wanted;
        if (wanted && !m_readQueued) {
            awaitRead();
        }
    }

    void wantWrite(bool wanted) {
        m_writing = wanted;
        if (!wanted || m_writeQueued) {
            return;
        }
        awaitWrite();
    }

    void awaitRead() { await(WatchedSocket::wait_read, m_readQueued, &Watcher::readReady); }
    void awaitWrite() { await(WatchedSocket::wait_write, m_writeQueued, &Watcher::writeReady); }

    void await(WatchedSocket::wait_type type, bool& queued, void (Watcher::*ready)()) {
        queued = true;
        // The handler's reference keeps the flag alive.
        m_socket.async_wait(type,
                            [self = shared_from_this(), &queued, ready](boost::system::error_code error) {
                                if (!error) {
                                    (self.get()->*ready)();
                                } else {
                                    queued = false;
                                }
                            });
    }

    void readReady() {
        m_readQueued = false;
        if (m_context == nullptr || !m_reading) {
            return;
        }
        redisAsyncHandleRead(m_context);
        if (m_context == nullptr) {
            return;
        }
        const redisReader* reader = m_context->c.reader;
        if (reader != nullptr && reader->len - reader->pos > m_maxBufferedBytes) {
            constexpr char kReason[] = "Redis sent more than the reply limit without completing a reply";
            static_assert(sizeof(kReason) <= sizeof(m_context->c.errstr));
            m_context->c.err = REDIS_ERR_PROTOCOL;
            std::memcpy(m_context->c.errstr, kReason, sizeof(kReason));
            m_context->err = REDIS_ERR_PROTOCOL;
            m_context->errstr = m_context->c.errstr;
            // Runs every pending callback with no reply, then hiredis's disconnect callback.
            redisAsyncFree(m_context);
            return;
        }
        if (m_reading && !m_readQueued) {
            awaitRead();
        }
    }

    void writeReady() {
        if (m_context == nullptr || !m_writing) {
            m_writeQueued = false;
            return;
        }
        m_writeQueued = false;
        redisAsyncHandleWrite(m_context);
        // Still wanted after a short write, or while the connect is under way.
        if (m_context != nullptr && m_writing && !m_writeQueued) {
            awaitWrite();
        }
    }

    WatchedSocket m_socket;
    redisAsyncContext* m_context;
    const std::size_t m_maxBufferedBytes;
    std::shared_ptr<Watcher> m_self;
    bool m_reading = false;
    bool m_writing = false;
    bool m_readQueued = false;
    bool m_writeQueued = false;
};

}  // namespace

bool attachRedisToAsio(redisAsyncContext* context, boost::asio::io_context& io,
                       std::size_t maxBufferedBytes) {
    if (context == nullptr || context->ev.data != nullptr) {
        return false;
    }
    auto watcher = std::make_shared<Watcher>(io, context, maxBufferedBytes);
    if (!watcher->watch(context->c.fd)) {
        return false;
    }
    watcher->keepAlive();
    context->ev.data = watcher.get();
    context->ev.addRead = &Watcher::addRead;
    context->ev.delRead = &Watcher::delRead;
    context->ev.addWrite = &Watcher::addWrite;
    context->ev.delWrite = &Watcher::delWrite;
    context->ev.cleanup = &Watcher::cleanup;
    return true;
}

}  // namespace kelvor::signal
