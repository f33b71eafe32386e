// Feeds arbitrary frames to the decoder. Besides crashes and sanitizer reports, it checks the
// decoder's promise: every frame yields a message or an error with a description, and whatever
// survives decoding can be written out again.
#include "protocol/message_decoder.h"
#include "protocol/outgoing_messages.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view frame(reinterpret_cast<const char*>(data), size);
    const kelvor::protocol::DecodedMessage decoded = kelvor::protocol::decodeServerMessage(frame);
    if (const auto* error = std::get_if<kelvor::protocol::DecodeError>(&decoded)) {
        if (error->description.empty()) {
            std::abort();
        }
    } else if (const auto* accepted = std::get_if<kelvor::protocol::CallAccepted>(&decoded)) {
        // The client re-serialises this object to hand it on; it must never throw.
        const std::string text = kelvor::protocol::toWireText(accepted->message);
        if (!std::holds_alternative<kelvor::protocol::CallAccepted>(
                kelvor::protocol::decodeServerMessage(text))) {
            std::abort();
        }
    }
    return 0;
}
