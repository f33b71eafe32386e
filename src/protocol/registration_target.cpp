/*
 * Writes and reads the request target with which a desk registers: a fixed path, then the Desk ID,
 * name and system as percent-encoded query members. Reading checks the path first, then splits the
 * query at "&" and each pair at its first "=", and decodes only after splitting, so an encoded "&"
 * or "=" stays part of its value.
 */
#include "protocol/registration_target.h"

#include <array>

namespace kelvor::protocol {

namespace {

constexpr std::string_view kRegistrationPath = "/desktop";

// Takes an unsigned char so that bytes of multi-byte UTF-8 characters fall outside every range and
// get encoded.
bool isUnreserved(unsigned char c) {
    constexpr std::string_view kMarks = "-_.!~*'()";
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           kMarks.find(static_cast<char>(c)) != std::string_view::npos;
}

// Accepts both letter cases; -1 marks a character that is no hex digit.
int hexValue(char digit) {
    if (digit >= '0' && digit <= '9') {
        return digit - '0';
    }
    if (digit >= 'a' && digit <= 'f') {
        return digit - 'a' + 10;
    }
    if (digit >= 'A' && digit <= 'F') {
        return digit - 'A' + 10;
    }
    return -1;
}

// Percent-decoding of one query component; "+" stays itself, as a desk encodes a space as %20.
std::optional<std::string> percentDecoded(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t index = 0; index < text.size(); ++index) {
        if (text[index] != '%') {
            result.push_back(text[index]);
            continue;
        }
        // Both digits must lie inside the text: "%20" passes with index 0 and size 3, "%2" is
        // refused.
        if (index + 2 >= text.size()) {
            return std::nullopt;
        }
        const int high = hexValue(text[index + 1]);
        const int low = hexValue(text[index + 2]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        // For "%C3" this is 12 * 16 + 3 = 195. The result is raw bytes, not checked as UTF-8.
        result.push_back(static_cast<char>(high * 16 + low));
        index += 2;
    }
    return result;
}

}  // namespace

std::string percentEncode(std::string_view text) {
    constexpr std::array<char, 16> kHexDigits = {'0', '1', '2', '3', '4', '5', '6', '7',
                                                 '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};
    std::string encoded;
    encoded.reserve(text.size());
    for (char raw : text) {
        const auto byte = static_cast<unsigned char>(raw);
        if (isUnreserved(byte)) {
            encoded += raw;
        } else {
            encoded += '%';
            // High half first: a space, 0x20, becomes "%20".
            encoded += kHexDigits[byte >> 4];
            encoded += kHexDigits[byte & 0x0F];
        }
    }
    return encoded;
}

std::string registrationTarget(const DeskId& deskId, std::string_view name, std::string_view os) {
    std::string target(kRegistrationPath);
    target += "?deskId=";
    // Encoding each value keeps a "&" or "=" in a device name from starting another member.
    target += percentEncode(deskId.compact());
    target += "&name=";
    target += percentEncode(name);
    target += "&os=";
    target += percentEncode(os);
    return target;
}

bool isRegistrationPath(std::string_view target) {
    // With no "?" the whole target is compared. The match is exact, so "/desktop/" is refused.
    return target.substr(0, target.find('?')) == kRegistrationPath;
}

RegistrationTarget readRegistrationTarget(std::string_view target) {
    RegistrationTarget result;
    if (!isRegistrationPath(target)) {
        result.outcome = RegistrationTarget::Outcome::UnknownPath;
        return result;
    }
    const std::size_t queryStart = target.find('?');
    std::string_view query =
        queryStart == std::string_view::npos ? std::string_view{} : target.substr(queryStart + 1);
    while (!query.empty()) {
        const std::size_t end = query.find('&');
        const std::string_view pair = query.substr(0, end);
        query = end == std::string_view::npos ? std::string_view{} : query.substr(end + 1);
        const std::size_t equals = pair.find('=');
        const auto key = percentDecoded(pair.substr(0, equals));
        // A key without "=" gets an empty value, which still counts as present.
        const auto value =
            percentDecoded(equals == std::string_view::npos ? std::string_view{} : pair.substr(equals + 1));
        // One bad escape refuses the whole query, even in a member that is otherwise ignored, and
        // drops the values read so far.
        if (!key || !value) {
            return RegistrationTarget{RegistrationTarget::Outcome::MalformedQuery, {}, {}, {}};
        }
        // The first occurrence wins: "deskId=1&deskId=2" keeps 1, and an empty first value also
        // blocks later ones. Keys not listed here are skipped.
        for (auto [name, slot] : {std::pair{"deskId", &result.deskId}, std::pair{"name", &result.name},
                                  std::pair{"os", &result.os}}) {
            if (*key == name && !*slot) {
                *slot = *value;
            }
        }
    }
    return result;
}

}  // namespace kelvor::protocol
