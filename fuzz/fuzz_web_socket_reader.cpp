// Feeds arbitrary bytes to the desk's reader of server frames, cut into pieces the input chooses,
// and to the check of the opening answer. Besides crashes and sanitizer reports, it checks the
// reader's promises: text is UTF-8, nothing passes the cap, control payloads fit 125 bytes,
// nothing follows a close or a fault, and what it holds stays near one message.
#include "protocol/web_socket_wire.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

constexpr std::size_t kCap = 1024;
// A message, a control frame under way and the longest piece the input feeds at once.
constexpr std::size_t kMostHeld = kCap + 2 + 125 + 255;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace ws = kelvor::protocol::ws;
    using Kind = ws::ServerEvent::Kind;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const ws::HandshakeAnswer answer = ws::readHandshakeAnswer(bytes, "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
    if (answer.outcome == ws::HandshakeAnswer::Outcome::Accepted &&
        (answer.length > bytes.size() || answer.length > ws::kMaxHandshakeAnswerBytes)) {
        std::abort();
    }
    if (bytes.empty()) {
        return 0;
    }
    const std::size_t piece = static_cast<std::uint8_t>(bytes[0]) + 1;
    ws::FrameReader reader(kCap);
    bool ended = false;
    for (std::size_t at = 1; at < bytes.size(); at += piece) {
        reader.append(bytes.substr(at, piece));
        while (const std::optional<ws::ServerEvent> event = reader.next()) {
            if (ended) {
                std::abort();
            }
            switch (event->kind) {
                case Kind::Text:
                    if (!ws::isValidUtf8(event->payload) || event->payload.size() > kCap) {
                        std::abort();
                    }
                    break;
                case Kind::Binary:
                    if (event->payload.size() > kCap) {
                        std::abort();
                    }
                    break;
                case Kind::Ping:
                case Kind::Pong:
                    if (event->payload.size() > ws::kMaxControlPayload) {
                        std::abort();
                    }
                    break;
                case Kind::Close:
                    if (event->code != ws::kCloseNoStatus && !ws::isValidCloseCode(event->code)) {
                        std::abort();
                    }
                    ended = true;
                    break;
                case Kind::Fault:
                    if (event->payload.empty()) {
                        std::abort();
                    }
                    ended = true;
                    break;
            }
        }
        if (reader.bufferedBytes() > kMostHeld) {
            std::abort();
        }
    }
    return 0;
}
