// Feeds arbitrary frames to the desk's decoder. Besides crashes and sanitizer reports, it checks the
// decoder's promise: every frame yields a message or an error with a description, and an accepted
// call written out again decodes to the same session.
#include "protocol/message_codec.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kelvor::protocol;
    const std::string_view frame(reinterpret_cast<const char*>(data), size);
    const ServerMessage decoded = decodeServerMessage(frame);
    if (const auto* error = std::get_if<DecodeError>(&decoded)) {
        if (error->description.empty()) {
            std::abort();
        }
    } else if (const auto* accepted = std::get_if<CallAccepted>(&decoded)) {
        const ServerMessage again = decodeServerMessage(encode(*accepted));
        const auto* same = std::get_if<CallAccepted>(&again);
        if (same == nullptr || (accepted->sessionId.has_value() && same->sessionId != accepted->sessionId)) {
            std::abort();
        }
    }
    return 0;
}
