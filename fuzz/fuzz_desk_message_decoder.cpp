// Feeds arbitrary frames to the server's decoder. Besides crashes and sanitizer reports, it checks
// the decoder's promise: every frame yields a message or an error with a description, a relayed
// frame keeps its bytes, and a call request written out again decodes to the same target.
#include "protocol/message_codec.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kelvor::protocol;
    const std::string_view frame(reinterpret_cast<const char*>(data), size);
    const DeskMessage decoded = decodeDeskMessage(frame);
    if (const auto* error = std::get_if<DecodeError>(&decoded)) {
        if (error->description.empty()) {
            std::abort();
        }
    } else if (const auto* relayed = std::get_if<Relayed>(&decoded)) {
        if (relayed->text != frame) {
            std::abort();
        }
    } else if (const auto* request = std::get_if<CallRequest>(&decoded)) {
        const DeskMessage again = decodeDeskMessage(encode(*request));
        const auto* same = std::get_if<CallRequest>(&again);
        if (same == nullptr || same->targetDeskId != request->targetDeskId) {
            std::abort();
        }
    }
    return 0;
}
