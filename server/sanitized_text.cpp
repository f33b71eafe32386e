/*
 * Filters client text one UTF-8 sequence at a time. sequenceLength decodes and checks the sequence
 * at the front, and sanitizedText copies it, skips it or stops at the byte limit.
 */
#include "sanitized_text.h"

#include "protocol/display_text.h"

#include <algorithm>

namespace kelvor::signal {

namespace {

// Length of the well-formed UTF-8 sequence at the start of text, 0 if it is not one.
std::size_t sequenceLength(std::string_view text, char32_t& codePoint) {
    // Reads the first byte unchecked, so the text must not be empty; the loop in sanitizedText
    // ensures that.
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        minimum = 0x80;
        codePoint = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        minimum = 0x800;
        codePoint = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        minimum = 0x10000;
        codePoint = lead & 0x07;
    } else {
        return 0;
    }
    if (text.size() < length) {
        return 0;
    }
    for (std::size_t index = 1; index < length; ++index) {
        const auto next = static_cast<unsigned char>(text[index]);
        if ((next & 0xC0) != 0x80) {
            return 0;
        }
        codePoint = (codePoint << 6) | (next & 0x3F);
    }
    const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
    // The minimum refuses overlong forms: C0 80 has the shape of two bytes but decodes to 0, below
    // 0x80.
    if (codePoint < minimum || surrogate || codePoint > 0x10FFFF) {
        return 0;
    }
    return length;
}

bool isControl(char32_t codePoint) {
    return codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F);
}

}  // namespace

std::string sanitizedText(std::string_view text, std::size_t maxBytes) {
    std::string result;
    result.reserve(std::min(text.size(), maxBytes));
    while (!text.empty()) {
        char32_t codePoint = 0;
        const std::size_t length = sequenceLength(text, codePoint);
        if (length == 0) {
            // Only one byte goes, so a valid character right after a broken lead byte is still
            // found.
            text.remove_prefix(1);
            continue;
        }
        if (!isControl(codePoint) && !protocol::isHiddenCharacter(codePoint)) {
            // Stops at the first character that does not fit, even if a shorter one follows: with
            // 2 bytes left, a 3-byte character ends the text.
            if (result.size() + length > maxBytes) {
                break;
            }
            result.append(text.substr(0, length));
        }
        text.remove_prefix(length);
    }
    return result;
}

}  // namespace kelvor::signal
