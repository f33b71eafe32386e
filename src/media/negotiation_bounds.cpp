#include "media/negotiation_bounds.h"

#include <algorithm>
#include <charconv>
#include <vector>

namespace kelvor::media {

namespace {

bool isPrintable(char c) {
    return c >= 0x20 && c < 0x7f;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(separator, start), text.size());
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

template <typename Number>
bool parsesAs(std::string_view text, Number low, Number high) {
    if (text.empty() || text.size() > 10 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value >= low && value <= high;
}

bool isAnyOf(std::string_view text, std::initializer_list<std::string_view> options) {
    return std::find(options.begin(), options.end(), text) != options.end();
}

bool isCandidateAddress(std::string_view address) {
    if (address.empty() || address.size() > 64) {
        return false;
    }
    const bool ipCharacters = std::all_of(address.begin(), address.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '.' ||
               c == ':';
    });
    if (ipCharacters) {
        return true;
    }
    // An address hidden behind an mDNS name.
    constexpr std::string_view kLocal = ".local";
    return address.size() > kLocal.size() && address.ends_with(kLocal) &&
           std::all_of(address.begin(), address.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                      c == '-' || c == '.';
           });
}

}  // namespace

bool isAcceptableDescription(std::string_view sdp) {
    if (sdp.empty() || sdp.size() > kMaxDescriptionBytes || !sdp.starts_with("v=0")) {
        return false;
    }
    std::set<std::string_view> kinds;
    int mediaLines = 0;
    for (std::string_view line : split(sdp, '\n')) {
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        if (line.empty()) {
            continue;
        }
        if (line.size() > kMaxDescriptionLineBytes || line.size() < 2 || line[1] != '=' || line[0] < 'a' ||
            line[0] > 'z' || !std::all_of(line.begin(), line.end(), isPrintable)) {
            return false;
        }
        if (line[0] == 'm') {
            const std::string_view kind = line.substr(2, line.find(' ') - 2);
            if (++mediaLines > kMaxMediaLines || !isAnyOf(kind, {"video", "application"}) ||
                !kinds.insert(kind).second) {
                return false;
            }
        }
    }
    return kinds.contains("video");
}

bool isAcceptableCandidate(int mediaLine, std::string_view candidate) {
    if (mediaLine < 0 || mediaLine >= kMaxMediaLines || candidate.size() > kMaxCandidateBytes ||
        !std::all_of(candidate.begin(), candidate.end(), isPrintable)) {
        return false;
    }
    if (candidate.starts_with("a=")) {
        candidate.remove_prefix(2);
    }
    constexpr std::string_view kPrefix = "candidate:";
    if (!candidate.starts_with(kPrefix)) {
        return false;
    }
    const std::vector<std::string_view> fields = split(candidate.substr(kPrefix.size()), ' ');
    if (fields.size() < 8 || fields.size() % 2 != 0) {
        return false;
    }
    const std::string_view foundation = fields[0];
    const bool foundationOk = !foundation.empty() && foundation.size() <= 32 &&
                              std::all_of(foundation.begin(), foundation.end(), [](char c) {
                                  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                                         (c >= 'A' && c <= 'Z') || c == '+' || c == '/';
                              });
    const bool extensionsOk = std::all_of(fields.begin() + 8, fields.end(), [](std::string_view token) {
        return !token.empty() && token.size() <= 64;
    });
    return foundationOk && parsesAs<unsigned>(fields[1], 1, 256) &&
           isAnyOf(fields[2], {"udp", "UDP", "tcp", "TCP"}) &&
           parsesAs<std::uint64_t>(fields[3], 0, 4294967295u) && isCandidateAddress(fields[4]) &&
           parsesAs<unsigned>(fields[5], 0, 65535) && fields[6] == "typ" &&
           isAnyOf(fields[7], {"host", "srflx", "prflx", "relay"}) && extensionsOk;
}

}  // namespace kelvor::media
