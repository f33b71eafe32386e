/*
 * Carries one client from its accepted socket to its end, with the same code for plain TCP and
 * TLS. Control runs from start() through readRequest, onRequest and onAccept; then readNext and
 * onRead keep each other going while send, close and ping write. The handler of each asynchronous
 * operation holds a shared_ptr to the connection, so a shared_ptr must own it before start(), and
 * it lives while anything is pending. Endings lead to finish(), which reports once. No lock guards
 * the state, so calls and handlers must not run at the same time.
 */
#pragma once

#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "connection.h"
#include "connection_events.h"
#include "connection_limits.h"
#include "protocol/refusals.h"
#include "registration_request.h"

namespace kelvor::signal {

using PlainTransport = boost::beast::tcp_stream;
using TlsTransport = boost::asio::ssl::stream<boost::beast::tcp_stream>;

// A desk's WebSocket over plain TCP or TLS: the handshake with its deadline, one read always
// pending, and a bounded queue of frames to write.
template <class Transport>
class DeskConnection final : public Connection,
                             public std::enable_shared_from_this<DeskConnection<Transport>> {
public:
    // The transport arguments are the accepted socket, and for TLS the server's context.
    template <class... TransportArguments>
    DeskConnection(ConnectionId id, std::string remote, ConnectionEvents& events,
                   const ConnectionLimits& limits, TransportArguments&&... transport)
        : Connection(id, std::move(remote))
        , m_events(events)
        , m_limits(limits)
        , m_stream(std::forward<TransportArguments>(transport)...) {}

    void start() override {
        // One deadline for TLS, the request and the answer to it, not renewed at each step;
        // onAccept lifts it. When it passes, the pending operation fails, which leads to finish().
        boost::beast::get_lowest_layer(m_stream).expires_after(m_limits.handshakeTimeout);
        if constexpr (kIsTls) {
            m_stream.next_layer().async_handshake(
                boost::asio::ssl::stream_base::server, [self = this->shared_from_this()](ErrorCode error) {
                    if (error) {
                        self->finish("TLS handshake failed: " + error.message());
                        return;
                    }
                    self->readRequest();
                });
        } else {
            readRequest();
        }
    }

    void send(std::shared_ptr<const std::string> text) override {
        // Outside Open the text is dropped silently: before, there is no WebSocket to write to,
        // and after, a close is under way.
        if (m_state != State::Open) {
            return;
        }
        // The frame being written counts until onWrite takes it off. With the default limit of
        // 262144, 262000 bytes queued and a text of 200 make 262200 and drop the connection; a sum
        // of exactly the limit passes.
        if (m_queuedBytes + text->size() > m_limits.maxQueuedBytes) {
            abortWith("write queue overflow");
            return;
        }
        m_queuedBytes += text->size();
        m_queue.push_back(Outgoing{std::move(text), 0, {}});
        // While a write is pending, onWrite gets to the new frame in its turn; the stream takes
        // only one write at a time.
        if (!m_writing) {
            writeNext();
        }
    }

    void close(std::uint16_t code, std::string_view reason) override {
        if (m_state == State::Handshake) {
            abort("dropped");
            return;
        }
        if (m_state != State::Open) {
            return;
        }
        // Set at once, so that no text can queue up behind the close frame and a second close()
        // does nothing. Texts queued earlier still go out first.
        m_state = State::Closing;
        m_queue.push_back(Outgoing{nullptr, code, std::string(reason.substr(0, kMaxCloseReasonBytes))});
        if (!m_writing) {
            writeNext();
        }
    }

    void abort(std::string why) override { abortWith(std::move(why)); }

    void ping() override {
        // Counted even when no ping is sent, so the number goes on rising while an earlier one has
        // yet to leave.
        ++m_unansweredPings;
        if (m_state != State::Open || m_pinging) {
            return;
        }
        m_pinging = true;
        m_stream.async_ping({}, [self = this->shared_from_this()](ErrorCode error) {
            self->m_pinging = false;
            if (error) {
                self->finish(error.message());
            } else if (!self->m_writing) {
                // A close may be waiting for the ping to leave.
                self->writeNext();
            }
        });
    }

    bool isOpen() const override { return m_state == State::Open; }

private:
    using ErrorCode = boost::beast::error_code;
    static constexpr bool kIsTls = std::is_same_v<Transport, TlsTransport>;
    static constexpr std::size_t kMaxRequestHeaderBytes = 8192;
    // A WebSocket control frame carries at most 125 bytes, and the close code takes two of them.
    static constexpr std::size_t kMaxCloseReasonBytes = 123;
    // A read buffer that grew past this for one large frame is given back afterwards.
    static constexpr std::size_t kKeptReadCapacity = 4096;

    enum class State { Handshake, Open, Closing };
    struct Handshake {
        boost::beast::flat_buffer buffer;
        boost::beast::http::request_parser<boost::beast::http::empty_body> parser;
        RegistrationRequest registration;
    };
    // A text frame, or a close frame when text is null.
    struct Outgoing {
        std::shared_ptr<const std::string> text;
        std::uint16_t closeCode = 0;
        std::string closeReason;
    };

    void readRequest() {
        // Allocated for the handshake alone, so that an open connection does not go on holding the
        // parser and its buffer.
        m_handshake = std::make_unique<Handshake>();
        m_handshake->parser.header_limit(kMaxRequestHeaderBytes);
        // Read from the layer below the WebSocket stream, so that a request that is no upgrade can
        // still get a plain HTTP answer.
        boost::beast::http::async_read(
            m_stream.next_layer(), m_handshake->buffer, m_handshake->parser,
            [self = this->shared_from_this()](ErrorCode error, std::size_t) { self->onRequest(error); });
    }

    void onRequest(ErrorCode error) {
        namespace http = boost::beast::http;
        if (error) {
            finish("handshake failed: " + error.message());
            return;
        }
        const auto& request = m_handshake->parser.get();
        const std::string_view target(request.target().data(), request.target().size());
        if (!boost::beast::websocket::is_upgrade(request)) {
            respond(http::status::bad_request, std::string(protocol::kNotWebSocketAnswer));
            return;
        }
        if (!isDesktopPath(target)) {
            respond(http::status::not_found, std::string(protocol::kNotFoundAnswer));
            return;
        }
        // A refusal found here does not stop the upgrade: onAccept sends it in a close frame,
        // which needs an open WebSocket.
        m_handshake->registration = parseRegistrationRequest(target);
        m_stream.read_message_max(m_limits.maxFrameBytes);
        m_stream.auto_fragment(false);
        m_stream.async_accept(request, [self = this->shared_from_this()](ErrorCode acceptError) {
            self->onAccept(acceptError);
        });
    }

    void onAccept(ErrorCode error) {
        namespace websocket = boost::beast::websocket;
        if (error) {
            finish("handshake failed: " + error.message());
            return;
        }
        // Moved out first, as the reset frees the struct it lives in.
        const RegistrationRequest registration = std::move(m_handshake->registration);
        m_handshake.reset();
        // The WebSocket stream does the timing from here: handshakeTimeout now bounds the closing
        // handshake, an idle connection has no limit, and the stream sends no pings of its own.
        boost::beast::get_lowest_layer(m_stream).expires_never();
        m_stream.set_option(websocket::stream_base::timeout{m_limits.handshakeTimeout,
                                                            websocket::stream_base::none(), false});
        // A plain this is enough, as the stream that keeps the callback is a member. A shared_ptr
        // here would make the connection keep itself alive.
        m_stream.control_callback([this](websocket::frame_type kind, boost::beast::string_view) {
            if (kind == websocket::frame_type::pong) {
                m_unansweredPings = 0;
            }
        });
        m_stream.text(true);
        // Must come before the calls below: until Open, send() drops its text and close() aborts
        // instead of sending the refusal.
        m_state = State::Open;
        // Reading first, so that the client's answer to a refusal's close frame is taken in.
        readNext();
        if (registration.refusal.empty()) {
            m_events.upgraded(*this, registration);
        } else {
            m_events.logLine("connection #" + std::to_string(id()) + " refused: " + registration.refusal);
            close(static_cast<std::uint16_t>(websocket::close_code::policy_error), registration.refusal);
        }
    }

    void respond(boost::beast::http::status status, std::string body) {
        namespace http = boost::beast::http;
        // Shared with the handler, because the response must stay in memory until the write ends.
        // The handler ignores the write's error, as the connection finishes either way.
        auto response = std::make_shared<http::response<http::string_body>>(status, 11);
        response->set(http::field::content_type, "text/plain");
        response->keep_alive(false);
        response->body() = std::move(body);
        response->prepare_payload();
        m_handshake.reset();
        http::async_write(m_stream.next_layer(), *response,
                          [self = this->shared_from_this(), response](ErrorCode, std::size_t) {
                              self->finish("not a WebSocket registration (HTTP " +
                                           std::to_string(response->result_int()) + ")");
                          });
    }

    void readNext() {
        m_stream.async_read(m_readBuffer, [self = this->shared_from_this()](ErrorCode error, std::size_t) {
            self->onRead(error);
        });
    }

    void onRead(ErrorCode error) {
        if (error) {
            finish(error == boost::beast::websocket::error::closed ? "closed" : error.message());
            return;
        }
        m_unansweredPings = 0;
        if (m_stream.got_text()) {
            const auto data = m_readBuffer.cdata();
            // The view points into m_readBuffer and holds only during this call; the bytes are
            // consumed right after it.
            m_events.textReceived(*this,
                                  std::string_view(static_cast<const char*>(data.data()), data.size()));
        } else {
            m_events.binaryReceived(*this);
        }
        // Emptied before the next read, which would append to what is left, and before
        // shrink_to_fit, which can then free the whole block.
        m_readBuffer.consume(m_readBuffer.size());
        if (m_readBuffer.capacity() > kKeptReadCapacity) {
            m_readBuffer.shrink_to_fit();
        }
        // After an abort() from the events above, m_finished is still false because finish() is
        // only posted; the read started here then fails on the closed socket.
        if (!m_finished) {
            readNext();
        }
    }

    // Sends the frame at m_queueHead, or notes that none is left. Callers make sure that no write
    // is under way.
    void writeNext() {
        if (m_queueHead == m_queue.size()) {
            m_queue.clear();
            m_queueHead = 0;
            m_writing = false;
            return;
        }
        Outgoing& next = m_queue[m_queueHead];
        if (!next.text) {
            // The close frame stays queued until the ping has left. m_writing must be false for
            // the ping's handler to call back here, or the frame would never go out.
            if (m_pinging) {
                m_writing = false;
                return;
            }
            // Stays true from here on, as the close frame is the last one written.
            m_writing = true;
            boost::beast::websocket::close_reason reason(next.closeReason);
            reason.code = next.closeCode;
            ++m_queueHead;
            m_stream.async_close(reason, [self = this->shared_from_this()](ErrorCode error) {
                // The pending read sees the end of a clean close.
                if (error) {
                    self->finish(error.message());
                }
            });
            return;
        }
        m_writing = true;
        // The buffer points at the string itself, which the entry's shared_ptr keeps in place even
        // when m_queue grows and moves its entries.
        m_stream.async_write(
            boost::asio::buffer(*next.text),
            [self = this->shared_from_this()](ErrorCode error, std::size_t) { self->onWrite(error); });
    }

    void onWrite(ErrorCode error) {
        if (error) {
            finish(error.message());
            return;
        }
        m_queuedBytes -= m_queue[m_queueHead].text->size();
        m_queue[m_queueHead].text.reset();
        ++m_queueHead;
        // Under a steady stream the queue may never run empty; drop what was written.
        if (m_queueHead > 16 && m_queueHead * 2 > m_queue.size()) {
            m_queue.erase(m_queue.begin(), m_queue.begin() + static_cast<std::ptrdiff_t>(m_queueHead));
            m_queueHead = 0;
        }
        writeNext();
    }

    void abortWith(std::string why) {
        if (m_finished) {
            return;
        }
        // Stops send() and close() at once, although finish() runs later.
        m_state = State::Closing;
        // The read that closing the socket cancels reports first; it must not hide why.
        m_dropReason = why;
        boost::beast::get_lowest_layer(m_stream).close();
        // Reported later, so that the server never hears of it while it walks its connections.
        boost::asio::post(m_stream.get_executor(),
                          [self = this->shared_from_this(), why = std::move(why)] { self->finish(why); });
    }

    void finish(const std::string& why) {
        if (m_finished) {
            return;
        }
        // Set before the socket closes: the operations this cancels come back here with their
        // errors and must find the ending already reported.
        m_finished = true;
        m_state = State::Closing;
        boost::beast::get_lowest_layer(m_stream).close();
        m_events.finished(*this, m_dropReason.empty() ? why : m_dropReason);
    }

    // The events and the limits are held by reference and must outlive the connection, which
    // pending handlers can keep alive after its other owners let go.
    ConnectionEvents& m_events;
    const ConnectionLimits& m_limits;
    boost::beast::websocket::stream<Transport> m_stream;
    std::unique_ptr<Handshake> m_handshake;
    // Set when the server drops the connection.
    std::string m_dropReason;
    boost::beast::flat_buffer m_readBuffer;
    // Not a deque: an empty std::deque already holds a block, and most desks never have anything queued.
    std::vector<Outgoing> m_queue;
    // Index of the frame being written or next to write; the entries before it are spent.
    std::size_t m_queueHead = 0;
    std::size_t m_queuedBytes = 0;
    State m_state = State::Handshake;
    bool m_writing = false;
    bool m_pinging = false;
    bool m_finished = false;
};

}  // namespace kelvor::signal
