/*
 * Checks a WebSocket client's wire code byte by byte, without a socket. Small builders write
 * server frames by hand, including malformed ones; read() pushes such bytes through a FrameReader
 * and collects the events it yields, which a table then compares with the expected list. The other
 * tests call the free functions directly: the close code and UTF-8 validators, the client frame
 * and close payload writers, and the two halves of the opening handshake. Masks, keys and accept
 * values are passed in as arguments, so the expected bytes can be written out exactly.
 */
#include "protocol/web_socket_wire.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

namespace ws = kelvor::protocol::ws;
using Kind = ws::ServerEvent::Kind;
using Outcome = ws::HandshakeAnswer::Outcome;

// Top bit of a frame's first byte, marking the last fragment of a message. The tests OR it with
// the opcode; leaving it out makes a frame that needs a continuation.
constexpr std::uint8_t kFin = 0x80;
// At 65536 this is one more than a 16-bit length can hold, so a payload of exactly the cap also
// exercises the 64-bit length form.
constexpr std::size_t kCap = 64 * 1024;

// A frame as a server writes it; `lengthBytes` forces a longer length form than needed.
std::string frame(std::uint8_t first, const std::string& payload, int lengthBytes = 0, bool masked = false) {
    // The first byte is taken as is, so a caller can set reserved bits, unknown opcodes or a
    // missing final bit that a stricter builder would refuse.
    std::string out(1, static_cast<char>(first));
    const std::uint8_t maskBit = masked ? 0x80 : 0;
    const std::uint64_t size = payload.size();
    if (lengthBytes == 0) {
        // Sizes up to 125 fit in the seven-bit length field itself; 126 and 127 there are markers
        // for a 2-byte or 8-byte length that follows.
        lengthBytes = size < 126 ? 0 : (size <= 0xFFFF ? 2 : 8);
    }
    if (lengthBytes == 0) {
        out += static_cast<char>(maskBit | size);
    } else {
        out += static_cast<char>(maskBit | (lengthBytes == 2 ? 126 : 127));
        // The length goes out most significant byte first: 300 in two bytes is written as 0x01
        // 0x2C, with shifts of 8 and then 0.
        for (int shift = 8 * (lengthBytes - 1); shift >= 0; shift -= 8) {
            out += static_cast<char>((size >> shift) & 0xFF);
        }
    }
    // A set mask bit announces a four-byte key between length and payload. Writing one keeps the
    // frame's layout complete, so masking is the only thing the reader can object to.
    if (masked) {
        out += std::string(4, '\0');
    }
    return out + payload;
}

std::string text(const std::string& payload) {
    return frame(kFin | 0x1, payload);
}

// The code precedes the reason in network byte order: 4001 becomes 0x0F 0xA1.
std::string closeFrame(std::uint16_t code, const std::string& reason = {}) {
    return frame(kFin | 0x8,
                 std::string{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)} + reason);
}

// A frame header that announces `size` bytes, without them.
std::string header(std::uint8_t first, std::uint64_t size) {
    // The braces make a string of these two characters; parentheses would select the
    // count-and-fill constructor. The marker is fixed at 127, so a size must exceed 0xFFFF to be
    // in its shortest form, as those passed here do.
    std::string out{static_cast<char>(first), static_cast<char>(127)};
    for (int shift = 56; shift >= 0; shift -= 8) {
        out += static_cast<char>((size >> shift) & 0xFF);
    }
    return out;
}

// Holds its own copy of the payload, so events can be compared after the reader is gone. As
// equality covers all the fields, a row that leaves the code at 0 also requires the reader to
// report 0.
struct Event {
    Kind kind;
    std::string payload;
    std::uint16_t code = 0;
    bool operator==(const Event&) const = default;
};

// Used by the test framework in failure messages. Only the payload's size is printed, which keeps
// 64 KiB texts out of the log, but events that differ only in content look alike.
std::ostream& operator<<(std::ostream& out, const Event& event) {
    return out << static_cast<int>(event.kind) << ":" << event.code << ":" << event.payload.size() << "B";
}

// The chunk must not be 0, or the loop would never advance. The final piece may be shorter, since
// substr stops at the end.
std::vector<Event> read(const std::string& bytes, std::size_t chunk, std::size_t cap = kCap) {
    ws::FrameReader reader(cap);
    std::vector<Event> events;
    for (std::size_t at = 0; at < bytes.size(); at += chunk) {
        reader.append(std::string_view(bytes).substr(at, chunk));
        // One append can complete several frames, so the reader is drained until it has nothing
        // more. This relies on a close or fault being reported once; later bytes are still
        // appended, which checks that they yield nothing.
        while (std::optional<ws::ServerEvent> event = reader.next()) {
            // A fault's description is for the log; its code is the point.
            events.push_back(
                {event->kind, event->kind == Kind::Fault ? std::string() : event->payload, event->code});
        }
    }
    return events;
}

struct ReadCase {
    const char* name;
    std::string bytes;
    std::vector<Event> expected;
};

// The payload stays empty to match read(), which blanks a fault's description.
Event fault(std::uint16_t code) {
    return {Kind::Fault, {}, code};
}

TEST(WebSocketWire, ReadsServerFramesStrictly) {
    const std::string big(kCap, 'a');
    // Three bytes long. Split over two fragments it is valid, so UTF-8 is judged on the joined
    // message; the first two bytes alone as a whole message are a fault.
    const std::string euro = "\xe2\x82\xac";
    // Accepted streams come first, then those that end in a fault. The cap applies to the joined
    // message: 65536 bytes pass, while one more byte in a continuation is too big. Rows built with
    // header() carry no payload, so their fault must come from the announced length alone.
    // Literals with a NUL byte need an explicit size, or the string would end there.
    const ReadCase kCases[] = {
        {"one text", text("hello"), {{Kind::Text, "hello"}}},
        {"empty text", text(""), {{Kind::Text, ""}}},
        {"16-bit length", text(std::string(300, 'x')), {{Kind::Text, std::string(300, 'x')}}},
        {"the cap whole", text(big), {{Kind::Text, big}}},
        {"fragments joined around a ping",
         frame(0x1, "he") + frame(kFin | 0x9, "p") + frame(0x0, "ll") + frame(kFin | 0x0, "o"),
         {{Kind::Ping, "p"}, {Kind::Text, "hello"}}},
        {"a character split across fragments",
         frame(0x1, euro.substr(0, 1)) + frame(kFin | 0x0, euro.substr(1)),
         {{Kind::Text, euro}}},
        {"binary", frame(kFin | 0x2, std::string("\0\xff", 2)), {{Kind::Binary, std::string("\0\xff", 2)}}},
        {"pong", frame(kFin | 0xA, "x"), {{Kind::Pong, "x"}}},
        {"control frame of 125",
         frame(kFin | 0x9, std::string(125, 'p')),
         {{Kind::Ping, std::string(125, 'p')}}},
        {"close with code and reason", closeFrame(4001, "bye"), {{Kind::Close, "bye", 4001}}},
        {"close without code", frame(kFin | 0x8, ""), {{Kind::Close, "", ws::kCloseNoStatus}}},
        {"nothing after a close", closeFrame(1000) + text("late"), {{Kind::Close, "", 1000}}},

        {"masked by the server", frame(kFin | 0x1, "x", 0, true), {fault(ws::kCloseProtocolError)}},
        {"reserved bit 1", frame(kFin | 0x40 | 0x1, "x"), {fault(ws::kCloseProtocolError)}},
        {"reserved bit 3", frame(kFin | 0x10 | 0x1, "x"), {fault(ws::kCloseProtocolError)}},
        {"data opcode 3", frame(kFin | 0x3, "x"), {fault(ws::kCloseProtocolError)}},
        {"control opcode 0xB", frame(kFin | 0xB, "x"), {fault(ws::kCloseProtocolError)}},
        {"control frame of 126", frame(kFin | 0x9, std::string(126, 'p')), {fault(ws::kCloseProtocolError)}},
        {"fragmented ping", frame(0x9, "p"), {fault(ws::kCloseProtocolError)}},
        {"continuation first", frame(kFin | 0x0, "x"), {fault(ws::kCloseProtocolError)}},
        {"text inside a fragmented text", frame(0x1, "a") + text("b"), {fault(ws::kCloseProtocolError)}},
        {"16-bit length for 5 bytes", frame(kFin | 0x1, "hello", 2), {fault(ws::kCloseProtocolError)}},
        {"64-bit length for 300 bytes",
         frame(kFin | 0x1, std::string(300, 'x'), 8),
         {fault(ws::kCloseProtocolError)}},
        {"64-bit length with the top bit", header(kFin | 0x1, 1ULL << 63), {fault(ws::kCloseProtocolError)}},
        {"one byte past the cap, refused from its header",
         header(kFin | 0x1, kCap + 1),
         {fault(ws::kCloseTooBig)}},
        {"fragments past the cap", frame(0x1, big) + frame(kFin | 0x0, "a"), {fault(ws::kCloseTooBig)}},
        {"text not UTF-8", text("\xc3\x28"), {fault(ws::kCloseBadText)}},
        {"text ending inside a character", text(euro.substr(0, 2)), {fault(ws::kCloseBadText)}},
        {"close of one byte", frame(kFin | 0x8, "\x03"), {fault(ws::kCloseProtocolError)}},
        {"close reason not UTF-8", closeFrame(1000, "\xff"), {fault(ws::kCloseBadText)}},
        {"close code 1005 on the wire", closeFrame(1005), {fault(ws::kCloseProtocolError)}},
        {"close code 999", closeFrame(999), {fault(ws::kCloseProtocolError)}},
        {"close code 5000", closeFrame(5000), {fault(ws::kCloseProtocolError)}},
        {"nothing after a fault", frame(kFin | 0x3, "") + text("late"), {fault(ws::kCloseProtocolError)}},
    };
    for (const ReadCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // Every row holds at least a two-byte frame header, so the chunk size passed here is never
        // 0.
        EXPECT_EQ(read(c.bytes, c.bytes.size()), c.expected);
        // However the bytes are cut, the events are the same.
        EXPECT_EQ(read(c.bytes, 1), c.expected);
    }
}

TEST(WebSocketWire, HoldsOnlyWhatItMustWhileAFrameArrives) {
    ws::FrameReader reader(kCap);
    // The header is ten bytes, so this cut falls inside the length field, after three of its eight
    // bytes.
    reader.append(header(kFin | 0x1, kCap).substr(0, 5));
    EXPECT_EQ(reader.next(), std::nullopt);
    // Completes the header but leaves the payload one byte short, so still no event may appear.
    reader.append(header(kFin | 0x1, kCap).substr(5) + std::string(kCap - 1, 'a'));
    EXPECT_EQ(reader.next(), std::nullopt);
    reader.append("a");
    const std::optional<ws::ServerEvent> event = reader.next();
    // Stops the test here if there is no event, because the lines below dereference it.
    ASSERT_TRUE(event);
    EXPECT_EQ(event->payload.size(), kCap);
    EXPECT_EQ(reader.bufferedBytes(), 0U);
}

TEST(WebSocketWire, CloseCodesAsQtTakesThem) {
    // Pairs on each side of a limit pin the ranges: 999 and 1000, 2999 and 3000, 4999 and 5000.
    // Codes 1005, 1006 and 1015 are reserved for local reporting and must not travel in a close
    // frame.
    const std::pair<int, bool> kCodes[] = {
        {999, false},  {1000, true},  {1001, true}, {1003, true}, {1004, false},
        {1005, false}, {1006, false}, {1007, true}, {1011, true}, {1012, false},
        {1015, false}, {2999, false}, {3000, true}, {4999, true}, {5000, false},
    };
    for (const auto& [code, valid] : kCodes) {
        EXPECT_EQ(ws::isValidCloseCode(code), valid) << code;
    }
}

TEST(WebSocketWire, Utf8IsStrict) {
    // The fourth row is U+10FFFF, the highest code point; 0xF4 0x90 0x80 0x80 would decode to
    // 0x110000, just beyond it. The last three are a five-byte lead, a lone continuation byte and
    // a character cut short.
    const std::pair<std::string, bool> kTexts[] = {
        {"plain", true},
        {"\xc3\xa9", true},
        {"\xf0\x9f\x98\x80", true},
        {"\xf4\x8f\xbf\xbf", true},
        {"\xc0\x80", false},          // overlong NUL
        {"\xe0\x80\xaf", false},      // overlong slash
        {"\xed\xa0\x80", false},      // surrogate
        {"\xf4\x90\x80\x80", false},  // above U+10FFFF
        {"\xf8\x88\x80\x80\x80", false},
        {"\x80", false},
        {"\xe2\x82", false},
    };
    for (const auto& [utf8, valid] : kTexts) {
        // PrintToString escapes the bytes, so invalid UTF-8 stays readable in the failure message.
        EXPECT_EQ(ws::isValidUtf8(utf8), valid) << testing::PrintToString(utf8);
    }
}

TEST(WebSocketWire, WritesMaskedClientFrames) {
    // The key repeats every four bytes: 'H' gives 0x48 ^ 0x37 = 0x7F, and the fifth byte, 'o',
    // uses the first key byte again, 0x6F ^ 0x37 = 0x58.
    const std::array<std::uint8_t, 4> mask{0x37, 0xfa, 0x21, 0x3d};
    // The masked "Hello" of RFC 6455, section 5.7.
    EXPECT_EQ(ws::encodeClientFrame(ws::Opcode::Text, "Hello", mask),
              "\x81\x85\x37\xfa\x21\x3d\x7f\x9f\x4d\x51\x58");
    // Sizes on both sides of each change of length form. The second byte also carries the mask
    // bit, so 125 appears as 0x80 | 125 = 0xFD.
    const struct {
        std::size_t size;
        std::string head;
    } kLengths[] = {
        {125, "\x81\xfd"},
        {126, std::string("\x81\xfe\x00\x7e", 4)},
        {65535, "\x81\xfe\xff\xff"},
        {65536, std::string("\x81\xff\x00\x00\x00\x00\x00\x01\x00\x00", 10)},
    };
    for (const auto& [size, head] : kLengths) {
        const std::string encoded = ws::encodeClientFrame(ws::Opcode::Text, std::string(size, 'a'), mask);
        EXPECT_EQ(encoded.substr(0, head.size()), head) << size;
        // The 4 is the mask key, which lies between head and payload; 65536 bytes therefore take
        // 10 + 4 + 65536.
        EXPECT_EQ(encoded.size(), head.size() + 4 + size) << size;
    }
    // Even an empty frame carries its mask key, making six bytes in all.
    EXPECT_EQ(ws::encodeClientFrame(ws::Opcode::Ping, "", mask), "\x89\x80\x37\xfa\x21\x3d");

    // 1008 is 0x03F0. The hex escape ends at 'n' because that is no hex digit; a reason starting
    // with a to f would be absorbed into it.
    EXPECT_EQ(ws::closePayload(1008, "no"), "\x03\xf0no");
    // A long reason is cut to fit a control frame, never inside a character.
    const std::string euros = std::string(121, 'r') + "\xe2\x82\xac";
    // A control frame holds 125 bytes, leaving 123 for the reason after the code. This one has
    // 124, and a plain cut would keep two of the last character's three bytes, so the whole
    // character goes.
    EXPECT_EQ(ws::closePayload(1000, euros), std::string("\x03\xe8", 2) + std::string(121, 'r'));
    EXPECT_EQ(ws::closePayload(1000, std::string(200, 'r')).size(), 125U);
}

TEST(WebSocketWire, WritesTheOpeningRequest) {
    EXPECT_EQ(ws::handshakeRequest("127.0.0.1", 4001, "/desktop?deskId=1", "dGhlIHNhbXBsZSBub25jZQ=="),
              "GET /desktop?deskId=1 HTTP/1.1\r\nHost: 127.0.0.1:4001\r\nUpgrade: websocket\r\n"
              "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
              "Sec-WebSocket-Version: 13\r\n\r\n");
    // An empty path becomes "/", an IPv6 address gains brackets, and the port is written even when
    // it is 80. The request line and the Host line take 16 bytes each, hence 32.
    EXPECT_EQ(ws::handshakeRequest("::1", 80, "", "k").substr(0, 32), "GET / HTTP/1.1\r\nHost: [::1]:80\r\n");
}

TEST(WebSocketWire, ChecksTheOpeningAnswer) {
    const std::string accept = "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=";
    // Several rows drop its last two bytes, the blank line that ends the headers, to leave it
    // unfinished or to add another header.
    const std::string good =
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Accept: " +
        accept + "\r\n\r\n";
    // Longer than the cap by itself, so any answer containing it is over the limit.
    const std::string filler = "X-Filler: " + std::string(ws::kMaxHandshakeAnswerBytes, 'f') + "\r\n";
    // An answer without its closing blank line is Incomplete while under the cap, whatever its
    // text, and Refused beyond it, which bounds how much a caller must collect. In the last row,
    // good.size() - 2 bytes, 3 for "X: ", the filler of cap - good.size() - 5 and 4 for the line
    // ends add up to exactly the cap.
    const struct {
        const char* name;
        std::string answer;
        Outcome outcome;
    } kCases[] = {
        {"the usual answer", good, Outcome::Accepted},
        {"names in any case, lists and blanks",
         "HTTP/1.1 101 OK\r\nupgrade:  WebSocket \r\nconnection: keep-alive, upgrade\r\n"
         "sec-websocket-accept:" +
             accept + "\r\nServer: x\r\n\r\n",
         Outcome::Accepted},
        {"frames after the answer", good + text("hi"), Outcome::Accepted},
        {"half an answer", good.substr(0, good.size() - 2), Outcome::Incomplete},
        {"nothing yet", "", Outcome::Incomplete},
        {"200", "HTTP/1.1 200 OK\r\n\r\n", Outcome::Refused},
        {"1010", "HTTP/1.1 1010 x\r\nUpgrade: websocket\r\n\r\n", Outcome::Refused},
        {"HTTP/1.0",
         "HTTP/1.0 101 x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " + accept +
             "\r\n\r\n",
         Outcome::Refused},
        {"no Upgrade",
         "HTTP/1.1 101 x\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " + accept + "\r\n\r\n",
         Outcome::Refused},
        {"Upgrade: h2c",
         "HTTP/1.1 101 x\r\nUpgrade: h2c\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " + accept +
             "\r\n\r\n",
         Outcome::Refused},
        {"Connection: close",
         "HTTP/1.1 101 x\r\nUpgrade: websocket\r\nConnection: close\r\nSec-WebSocket-Accept: " + accept +
             "\r\n\r\n",
         Outcome::Refused},
        {"no accept", "HTTP/1.1 101 x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n",
         Outcome::Refused},
        {"another key's accept",
         "HTTP/1.1 101 x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: "
         "x3JJHMbDL1EzLkh9GBhXDw==\r\n\r\n",
         Outcome::Refused},
        {"an extension not offered",
         "HTTP/1.1 101 x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Extensions: "
         "permessage-deflate\r\nSec-WebSocket-Accept: " +
             accept + "\r\n\r\n",
         Outcome::Refused},
        {"a line without a colon", "HTTP/1.1 101 x\r\nUpgrade websocket\r\n\r\n", Outcome::Refused},
        {"a folded line", "HTTP/1.1 101 x\r\nUpgrade: websocket\r\n extra\r\n\r\n", Outcome::Refused},
        {"past the cap, unfinished", "HTTP/1.1 101 x\r\n" + filler, Outcome::Refused},
        {"past the cap, finished", good.substr(0, good.size() - 2) + filler + "\r\n", Outcome::Refused},
        {"just under the cap, unfinished", std::string(ws::kMaxHandshakeAnswerBytes - 1, 'x'),
         Outcome::Incomplete},
        {"the cap exactly",
         good.substr(0, good.size() - 2) +
             "X: " + std::string(ws::kMaxHandshakeAnswerBytes - good.size() - 5, 'f') + "\r\n\r\n",
         Outcome::Accepted},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const ws::HandshakeAnswer answer = ws::readHandshakeAnswer(c.answer, accept);
        EXPECT_EQ(answer.outcome, c.outcome) << answer.reason;
        if (answer.outcome == Outcome::Accepted) {
            // The length must end right after the blank line, so that following frame bytes are
            // left over intact. Accepted rows that do not begin with the usual answer have nothing
            // after their headers, so their remainder must be empty.
            EXPECT_EQ(c.answer.substr(answer.length),
                      c.answer.starts_with(good) ? c.answer.substr(good.size()) : "");
        }
    }
    // The rows above are sized from this constant and would follow a change to it; this line pins
    // the value itself.
    EXPECT_EQ(ws::kMaxHandshakeAnswerBytes, 8U * 1024);
}

}  // namespace
