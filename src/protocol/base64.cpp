#include "protocol/base64.h"

#include <array>
#include <cstdint>

namespace kelvor::protocol {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kInvalid = 0xFF;

constexpr std::array<std::uint8_t, 256> makeDecodeTable() {
    std::array<std::uint8_t, 256> table{};
    table.fill(kInvalid);
    for (std::size_t index = 0; index < kAlphabet.size(); ++index) {
        table[static_cast<unsigned char>(kAlphabet[index])] = static_cast<std::uint8_t>(index);
    }
    return table;
}

constexpr std::array<std::uint8_t, 256> kDecodeTable = makeDecodeTable();

}  // namespace

std::string toBase64(std::string_view bytes) {
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t index = 0;
    for (; index + 3 <= bytes.size(); index += 3) {
        const auto block = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[index])) << 16 |
                           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[index + 1])) << 8 |
                           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[index + 2]));
        text += kAlphabet[block >> 18 & 0x3F];
        text += kAlphabet[block >> 12 & 0x3F];
        text += kAlphabet[block >> 6 & 0x3F];
        text += kAlphabet[block & 0x3F];
    }
    const std::size_t rest = bytes.size() - index;
    if (rest > 0) {
        std::uint32_t block = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[index])) << 16;
        if (rest == 2) {
            block |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[index + 1])) << 8;
        }
        text += kAlphabet[block >> 18 & 0x3F];
        text += kAlphabet[block >> 12 & 0x3F];
        text += rest == 2 ? kAlphabet[block >> 6 & 0x3F] : '=';
        text += '=';
    }
    return text;
}

std::optional<std::string> fromBase64(std::string_view text) {
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') {
        ++padding;
    }
    const std::string_view digits = text.substr(0, text.size() - padding);
    std::string bytes;
    bytes.reserve(digits.size() * 3 / 4);
    std::uint32_t block = 0;
    int bits = 0;
    for (const char character : digits) {
        const std::uint8_t value = kDecodeTable[static_cast<unsigned char>(character)];
        if (value == kInvalid) {
            return std::nullopt;
        }
        block = (block << 6 | value) & 0xFFFFFF;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes += static_cast<char>(block >> bits & 0xFF);
        }
    }
    // The bits left over must be zero, or two texts would read as the same bytes.
    if ((block & ((1U << bits) - 1)) != 0) {
        return std::nullopt;
    }
    return bytes;
}

std::optional<std::string> fromBase64OfLength(std::string_view text, std::size_t length) {
    if (text.size() != (length + 2) / 3 * 4) {
        return std::nullopt;
    }
    std::optional<std::string> bytes = fromBase64(text);
    if (!bytes || bytes->size() != length) {
        return std::nullopt;
    }
    return bytes;
}

}  // namespace kelvor::protocol
