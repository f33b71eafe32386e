#include "registration_request.h"

#include <optional>

#include "sanitized_text.h"

namespace kelvor::signal {

namespace {

constexpr std::string_view kDesktopPath = "/desktop";
constexpr std::string_view kDefaultName = "Remote Device";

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

// Percent-decoding of one query component; "+" stays itself, as the client encodes a space as %20.
std::optional<std::string> percentDecoded(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t index = 0; index < text.size(); ++index) {
        if (text[index] != '%') {
            result.push_back(text[index]);
            continue;
        }
        if (index + 2 >= text.size()) {
            return std::nullopt;
        }
        const int high = hexValue(text[index + 1]);
        const int low = hexValue(text[index + 2]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        result.push_back(static_cast<char>(high * 16 + low));
        index += 2;
    }
    return result;
}

}  // namespace

bool isValidDeskId(std::string_view deskId) {
    if (deskId.empty() || deskId.size() > kMaxDeskIdLength) {
        return false;
    }
    for (const char character : deskId) {
        const bool allowed = (character >= '0' && character <= '9') ||
                             (character >= 'a' && character <= 'z') ||
                             (character >= 'A' && character <= 'Z') || character == '-' || character == '_';
        if (!allowed) {
            return false;
        }
    }
    return true;
}

bool isDesktopPath(std::string_view target) {
    return target.substr(0, target.find('?')) == kDesktopPath;
}

RegistrationRequest parseRegistrationRequest(std::string_view target) {
    RegistrationRequest request;
    if (!isDesktopPath(target)) {
        request.refusal = "Unknown path";
        return request;
    }
    const std::size_t queryStart = target.find('?');
    std::string_view query =
        queryStart == std::string_view::npos ? std::string_view{} : target.substr(queryStart + 1);
    std::optional<std::string> deskId, name, os;
    while (!query.empty()) {
        const std::size_t end = query.find('&');
        const std::string_view pair = query.substr(0, end);
        query = end == std::string_view::npos ? std::string_view{} : query.substr(end + 1);
        const std::size_t equals = pair.find('=');
        const auto key = percentDecoded(pair.substr(0, equals));
        const auto value =
            percentDecoded(equals == std::string_view::npos ? std::string_view{} : pair.substr(equals + 1));
        if (!key || !value) {
            request.refusal = "Malformed query";
            return request;
        }
        // The first occurrence of a key wins, so a value appended later cannot override it.
        if (*key == "deskId" && !deskId) {
            deskId = *value;
        } else if (*key == "name" && !name) {
            name = *value;
        } else if (*key == "os" && !os) {
            os = *value;
        }
    }
    if (!deskId || deskId->empty()) {
        request.refusal = "deskId is required";
        return request;
    }
    if (!isValidDeskId(*deskId)) {
        request.refusal = "deskId must be 1 to 32 characters of 0-9, A-Z, a-z, - and _";
        return request;
    }
    request.deskId = *deskId;
    request.name = name ? sanitizedText(*name, kMaxNameBytes) : std::string{};
    if (request.name.empty()) {
        request.name = kDefaultName;
    }
    request.os = os ? sanitizedText(*os, kMaxOsBytes) : std::string{};
    return request;
}

}  // namespace kelvor::signal
