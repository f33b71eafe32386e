#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The client's half of the WebSocket wire (RFC 6455) without sockets, hashes or random numbers:
// the opening request and the check of its answer, the frames a client writes and a strict reader
// of the frames a server sends. The caller brings the key, the expected accept value and the masks.
namespace kelvor::protocol::ws {

enum class Opcode : std::uint8_t {
    Continuation = 0x0,
    Text = 0x1,
    Binary = 0x2,
    Close = 0x8,
    Ping = 0x9,
    Pong = 0xA,
};

inline constexpr std::uint16_t kCloseNormal = 1000;
inline constexpr std::uint16_t kCloseProtocolError = 1002;
// Stands for a close frame that carries no code; never sent.
inline constexpr std::uint16_t kCloseNoStatus = 1005;
inline constexpr std::uint16_t kCloseBadText = 1007;
inline constexpr std::uint16_t kCloseTooBig = 1009;

inline constexpr std::size_t kMaxControlPayload = 125;
// The answer to the opening request, status line and headers; a server that sends more is refused.
inline constexpr std::size_t kMaxHandshakeAnswerBytes = 8 * 1024;

// Codes a close frame may carry, as Qt's own client accepts them.
bool isValidCloseCode(int code);
// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::string_view text);

// The opening request for `target` (path and query) on `host`, which is bracketed when it holds a
// colon. `key` is the base64 form of 16 random bytes.
std::string handshakeRequest(std::string_view host, int port, std::string_view target, std::string_view key);

struct HandshakeAnswer {
    enum class Outcome { Incomplete, Accepted, Refused };
    Outcome outcome = Outcome::Incomplete;
    // Accepted: the bytes of the answer; what follows them are frames.
    std::size_t length = 0;
    // Refused: why, for the log.
    std::string reason;
};
// Reads the server's answer from the bytes received so far. Accepted only for "101" with
// "Upgrade: websocket", "Connection: Upgrade", `expectedAccept` and no extension or subprotocol,
// none of which the request asked for.
HandshakeAnswer readHandshakeAnswer(std::string_view received, std::string_view expectedAccept);

// One whole client frame, masked with `mask`. Control frames must fit kMaxControlPayload.
std::string encodeClientFrame(Opcode opcode, std::string_view payload,
                              const std::array<std::uint8_t, 4>& mask);
// A close frame's payload: the code and as much of the reason as fits, cut on a character boundary.
std::string closePayload(std::uint16_t code, std::string_view reason);

// What the server's frames amount to, one at a time.
struct ServerEvent {
    enum class Kind { Text, Binary, Ping, Pong, Close, Fault };
    Kind kind = Kind::Fault;
    // Text and Binary: the whole message; Ping and Pong: the payload; Close: the reason;
    // Fault: what was wrong, for the log.
    std::string payload;
    // Close: the code received (kCloseNoStatus for none); Fault: the code to close with.
    std::uint16_t code = 0;
};

// Reads the frames a server sends. Fragmented messages are joined and bounded by
// `maxMessageBytes`; a frame that would pass it is refused from its header, before it is gathered.
// After a Close or a Fault it reads nothing more.
class FrameReader {
public:
    explicit FrameReader(std::size_t maxMessageBytes) : m_maxMessageBytes(maxMessageBytes) {}

    void append(std::string_view bytes);
    // The next event, or nullopt until more bytes arrive.
    std::optional<ServerEvent> next();
    bool finished() const { return m_finished; }
    // Bytes held: the frame being received and the message being joined.
    std::size_t bufferedBytes() const { return m_buffer.size() - m_read + m_message.size(); }

private:
    ServerEvent fault(std::uint16_t code, std::string description);

    std::size_t m_maxMessageBytes;
    std::string m_buffer;
    // Start of the unread part of m_buffer.
    std::size_t m_read = 0;
    // A fragmented message being joined.
    std::optional<Opcode> m_messageOpcode;
    std::string m_message;
    bool m_finished = false;
};

}  // namespace kelvor::protocol::ws
