#include "protocol/web_socket_wire.h"

#include <algorithm>
#include <cassert>
#include <utility>

namespace kelvor::protocol::ws {

namespace {

constexpr std::uint8_t kFin = 0x80;
constexpr std::uint8_t kReservedBits = 0x70;
constexpr std::uint8_t kOpcodeBits = 0x0F;
constexpr std::uint8_t kMasked = 0x80;
constexpr std::uint8_t kLengthBits = 0x7F;
constexpr std::uint8_t kLength16 = 126;
constexpr std::uint8_t kLength64 = 127;
constexpr std::size_t kMaxCloseReason = kMaxControlPayload - 2;
// Drop the consumed front of the buffer once it is this large, so appends stay cheap.
constexpr std::size_t kCompactAfter = 16 * 1024;

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// True when the comma-separated list holds `token`, in any case.
bool listHolds(std::string_view list, std::string_view token) {
    while (true) {
        const std::size_t comma = list.find(',');
        if (equalsIgnoringCase(trimmed(list.substr(0, comma)), token)) {
            return true;
        }
        if (comma == std::string_view::npos) {
            return false;
        }
        list.remove_prefix(comma + 1);
    }
}

bool isControl(Opcode opcode) {
    return (static_cast<std::uint8_t>(opcode) & 0x08) != 0;
}

bool isKnown(std::uint8_t opcode) {
    return opcode <= 0x2 || (opcode >= 0x8 && opcode <= 0xA);
}

HandshakeAnswer refused(std::string reason) {
    return {.outcome = HandshakeAnswer::Outcome::Refused, .length = 0, .reason = std::move(reason)};
}

}  // namespace

bool isValidCloseCode(int code) {
    return code >= 1000 && code <= 4999 && code != 1004 && code != 1005 && code != 1006 &&
           (code < 1012 || code >= 3000);
}

bool isValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<std::uint8_t>(text[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t extra = 0;
        std::uint32_t point = 0;
        std::uint32_t least = 0;
        if ((lead & 0xE0) == 0xC0) {
            extra = 1;
            point = lead & 0x1F;
            least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
            point = lead & 0x0F;
            least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3;
            point = lead & 0x07;
            least = 0x10000;
        } else {
            return false;
        }
        if (text.size() - i <= extra) {
            return false;
        }
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<std::uint8_t>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            point = (point << 6) | (next & 0x3F);
        }
        if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
            return false;
        }
        i += extra + 1;
    }
    return true;
}

std::string handshakeRequest(std::string_view host, int port, std::string_view target, std::string_view key) {
    std::string hostHeader(host);
    if (hostHeader.find(':') != std::string::npos) {
        hostHeader = "[" + hostHeader + "]";
    }
    std::string request = "GET ";
    request += target.empty() ? std::string_view("/") : target;
    request += " HTTP/1.1\r\nHost: ";
    request += hostHeader + ":" + std::to_string(port);
    request += "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: ";
    request += key;
    request += "\r\nSec-WebSocket-Version: 13\r\n\r\n";
    return request;
}

HandshakeAnswer readHandshakeAnswer(std::string_view received, std::string_view expectedAccept) {
    const std::size_t end = received.find("\r\n\r\n");
    if (end == std::string_view::npos) {
        if (received.size() >= kMaxHandshakeAnswerBytes) {
            return refused("the answer to the upgrade is longer than " +
                           std::to_string(kMaxHandshakeAnswerBytes) + " bytes");
        }
        return {};
    }
    const std::size_t length = end + 4;
    if (length > kMaxHandshakeAnswerBytes) {
        return refused("the answer to the upgrade is longer than " +
                       std::to_string(kMaxHandshakeAnswerBytes) + " bytes");
    }
    std::string_view head = received.substr(0, end);
    const std::size_t firstEnd = head.find("\r\n");
    const std::string_view statusLine = head.substr(0, firstEnd);
    if (!statusLine.starts_with("HTTP/1.1 101") || (statusLine.size() > 12 && statusLine[12] != ' ')) {
        // Only the status, never the server's words, reaches the log.
        return refused("the server did not upgrade the connection (" +
                       std::string(statusLine.substr(0, std::min<std::size_t>(statusLine.size(), 12))) + ")");
    }
    head.remove_prefix(firstEnd == std::string_view::npos ? head.size() : firstEnd + 2);
    bool upgrade = false;
    bool connection = false;
    bool accepted = false;
    while (!head.empty()) {
        const std::size_t lineEnd = head.find("\r\n");
        const std::string_view line = head.substr(0, lineEnd);
        head.remove_prefix(lineEnd == std::string_view::npos ? head.size() : lineEnd + 2);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0 || line.front() == ' ' || line.front() == '\t') {
            return refused("a malformed header in the answer to the upgrade");
        }
        const std::string_view name = line.substr(0, colon);
        const std::string_view value = trimmed(line.substr(colon + 1));
        if (equalsIgnoringCase(name, "Upgrade")) {
            upgrade = equalsIgnoringCase(value, "websocket");
        } else if (equalsIgnoringCase(name, "Connection")) {
            connection = listHolds(value, "upgrade");
        } else if (equalsIgnoringCase(name, "Sec-WebSocket-Accept")) {
            accepted = value == expectedAccept;
        } else if (equalsIgnoringCase(name, "Sec-WebSocket-Extensions") ||
                   equalsIgnoringCase(name, "Sec-WebSocket-Protocol")) {
            return refused("the server chose an extension or a subprotocol that was not offered");
        }
    }
    if (!upgrade) {
        return refused("the answer to the upgrade lacks \"Upgrade: websocket\"");
    }
    if (!connection) {
        return refused("the answer to the upgrade lacks \"Connection: Upgrade\"");
    }
    if (!accepted) {
        return refused("the answer to the upgrade has a wrong or no Sec-WebSocket-Accept");
    }
    return {.outcome = HandshakeAnswer::Outcome::Accepted, .length = length, .reason = {}};
}

std::string encodeClientFrame(Opcode opcode, std::string_view payload,
                              const std::array<std::uint8_t, 4>& mask) {
    assert(!isControl(opcode) || payload.size() <= kMaxControlPayload);
    std::string frame;
    frame.reserve(payload.size() + 14);
    frame += static_cast<char>(kFin | static_cast<std::uint8_t>(opcode));
    const std::uint64_t size = payload.size();
    if (size < kLength16) {
        frame += static_cast<char>(kMasked | size);
    } else if (size <= 0xFFFF) {
        frame += static_cast<char>(kMasked | kLength16);
        frame += static_cast<char>(size >> 8);
        frame += static_cast<char>(size & 0xFF);
    } else {
        frame += static_cast<char>(kMasked | kLength64);
        for (int shift = 56; shift >= 0; shift -= 8) {
            frame += static_cast<char>((size >> shift) & 0xFF);
        }
    }
    for (const std::uint8_t byte : mask) {
        frame += static_cast<char>(byte);
    }
    for (std::size_t i = 0; i < payload.size(); ++i) {
        frame += static_cast<char>(static_cast<std::uint8_t>(payload[i]) ^ mask[i % 4]);
    }
    return frame;
}

std::string closePayload(std::uint16_t code, std::string_view reason) {
    std::string payload;
    payload += static_cast<char>(code >> 8);
    payload += static_cast<char>(code & 0xFF);
    if (reason.size() > kMaxCloseReason) {
        std::size_t cut = kMaxCloseReason;
        while (cut > 0 && (static_cast<std::uint8_t>(reason[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        reason = reason.substr(0, cut);
    }
    payload += reason;
    return payload;
}

void FrameReader::append(std::string_view bytes) {
    if (m_finished) {
        return;
    }
    if (m_read >= kCompactAfter) {
        m_buffer.erase(0, m_read);
        m_read = 0;
    }
    m_buffer += bytes;
}

ServerEvent FrameReader::fault(std::uint16_t code, std::string description) {
    m_finished = true;
    m_buffer.clear();
    m_read = 0;
    m_message.clear();
    return {.kind = ServerEvent::Kind::Fault, .payload = std::move(description), .code = code};
}

std::optional<ServerEvent> FrameReader::next() {
    while (!m_finished) {
        const std::string_view unread = std::string_view(m_buffer).substr(m_read);
        if (unread.size() < 2) {
            return std::nullopt;
        }
        const auto first = static_cast<std::uint8_t>(unread[0]);
        const auto second = static_cast<std::uint8_t>(unread[1]);
        if ((first & kReservedBits) != 0) {
            return fault(kCloseProtocolError, "a frame with reserved bits set");
        }
        if (!isKnown(first & kOpcodeBits)) {
            return fault(kCloseProtocolError, "a frame with an unknown opcode");
        }
        if ((second & kMasked) != 0) {
            return fault(kCloseProtocolError, "a masked frame from the server");
        }
        const auto opcode = static_cast<Opcode>(first & kOpcodeBits);
        const bool fin = (first & kFin) != 0;
        std::size_t headerSize = 2;
        std::uint64_t length = second & kLengthBits;
        if (isControl(opcode) && (!fin || length > kMaxControlPayload)) {
            return fault(kCloseProtocolError, "a fragmented or oversized control frame");
        }
        if (length == kLength16 || length == kLength64) {
            const std::size_t extra = length == kLength16 ? 2 : 8;
            if (unread.size() < 2 + extra) {
                return std::nullopt;
            }
            length = 0;
            for (std::size_t i = 0; i < extra; ++i) {
                length = (length << 8) | static_cast<std::uint8_t>(unread[2 + i]);
            }
            headerSize += extra;
            const std::uint64_t least = extra == 2 ? kLength16 : 0x10000;
            if (length < least || (length >> 63) != 0) {
                return fault(kCloseProtocolError, "a frame length not in its shortest form");
            }
        }
        if (opcode == Opcode::Continuation && !m_messageOpcode) {
            return fault(kCloseProtocolError, "a continuation frame outside a message");
        }
        if ((opcode == Opcode::Text || opcode == Opcode::Binary) && m_messageOpcode) {
            return fault(kCloseProtocolError, "a new message inside a fragmented one");
        }
        if (!isControl(opcode) && length > m_maxMessageBytes - m_message.size()) {
            return fault(kCloseTooBig,
                         "a message larger than " + std::to_string(m_maxMessageBytes) + " bytes");
        }
        if (unread.size() - headerSize < length) {
            return std::nullopt;
        }
        const std::string_view payload = unread.substr(headerSize, static_cast<std::size_t>(length));
        m_read += headerSize + static_cast<std::size_t>(length);

        switch (opcode) {
            case Opcode::Ping:
                return ServerEvent{
                    .kind = ServerEvent::Kind::Ping, .payload = std::string(payload), .code = 0};
            case Opcode::Pong:
                return ServerEvent{
                    .kind = ServerEvent::Kind::Pong, .payload = std::string(payload), .code = 0};
            case Opcode::Close: {
                if (payload.empty()) {
                    m_finished = true;
                    return ServerEvent{
                        .kind = ServerEvent::Kind::Close, .payload = {}, .code = kCloseNoStatus};
                }
                if (payload.size() == 1) {
                    return fault(kCloseProtocolError, "a close frame of one byte");
                }
                const auto code = static_cast<std::uint16_t>((static_cast<std::uint8_t>(payload[0]) << 8) |
                                                             static_cast<std::uint8_t>(payload[1]));
                if (!isValidCloseCode(code)) {
                    return fault(kCloseProtocolError,
                                 "a close frame with the invalid code " + std::to_string(code));
                }
                const std::string_view reason = payload.substr(2);
                if (!isValidUtf8(reason)) {
                    return fault(kCloseBadText, "a close reason that is not UTF-8");
                }
                m_finished = true;
                return ServerEvent{
                    .kind = ServerEvent::Kind::Close, .payload = std::string(reason), .code = code};
            }
            case Opcode::Text:
            case Opcode::Binary:
                m_messageOpcode = opcode;
                [[fallthrough]];
            case Opcode::Continuation:
                m_message += payload;
                break;
        }
        if (!fin) {
            continue;
        }
        const Opcode messageOpcode = *std::exchange(m_messageOpcode, std::nullopt);
        std::string message = std::exchange(m_message, {});
        if (messageOpcode == Opcode::Text) {
            if (!isValidUtf8(message)) {
                return fault(kCloseBadText, "a text message that is not UTF-8");
            }
            return ServerEvent{.kind = ServerEvent::Kind::Text, .payload = std::move(message), .code = 0};
        }
        return ServerEvent{.kind = ServerEvent::Kind::Binary, .payload = std::move(message), .code = 0};
    }
    return std::nullopt;
}

}  // namespace kelvor::protocol::ws
