/*
 * Draws 16 bytes from OpenSSL and writes each as two digits, high half first, so 0xA7 becomes
 * "a7".
 */
#include "session_id.h"

#include <openssl/rand.h>

#include <array>

namespace kelvor::signal {

std::string generateSessionId() {
    std::array<unsigned char, 16> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        // SessionTable::open takes the empty id as a failure and opens no session.
        return {};
    }
    constexpr char kDigits[] = "0123456789abcdef";
    std::string id;
    id.reserve(bytes.size() * 2);
    for (const unsigned char byte : bytes) {
        id.push_back(kDigits[byte >> 4]);
        id.push_back(kDigits[byte & 0x0F]);
    }
    return id;
}

}  // namespace kelvor::signal
