#include "protocol/media_fingerprint.h"

#include "protocol/base64.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <set>

namespace kelvor::protocol {

namespace {

constexpr std::string_view kFingerprintAttribute = "a=fingerprint:";
constexpr std::string_view kSha256 = "sha-256 ";
constexpr std::string_view kCertificateBegin = "-----BEGIN CERTIFICATE-----";
constexpr std::string_view kCertificateEnd = "-----END CERTIFICATE-----";
constexpr char kHexDigits[] = "0123456789ABCDEF";

// "sha-256 ab:cd:..." in any case, normalised; nullopt for any other form.
std::optional<std::string> normalised(std::string_view value) {
    if (value.size() != kMediaFingerprintBytes) {
        return std::nullopt;
    }
    std::string text(value);
    std::transform(text.begin(), text.begin() + kSha256.size(), text.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    if (!text.starts_with(kSha256)) {
        return std::nullopt;
    }
    for (std::size_t at = kSha256.size(); at < text.size(); ++at) {
        const bool isSeparator = (at - kSha256.size()) % 3 == 2;
        const unsigned char c = static_cast<unsigned char>(text[at]);
        if (isSeparator ? c != ':' : !std::isxdigit(c)) {
            return std::nullopt;
        }
        text[at] = static_cast<char>(std::toupper(c));
    }
    return text;
}

std::string fingerprintOf(std::string_view der) {
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(der.data()), der.size());
    std::string text(kSha256);
    for (std::size_t at = 0; at < digest.size(); ++at) {
        if (at > 0) {
            text += ':';
        }
        text += kHexDigits[digest[at] >> 4];
        text += kHexDigits[digest[at] & 0x0f];
    }
    return text;
}

std::string_view roleName(DescriptionRole role) {
    return role == DescriptionRole::Offer ? "offer" : "answer";
}

}  // namespace

std::optional<std::string> descriptionFingerprint(std::string_view sdp) {
    std::set<std::string> named;
    while (!sdp.empty()) {
        const std::size_t end = sdp.find('\n');
        std::string_view line = sdp.substr(0, end);
        sdp.remove_prefix(end == std::string_view::npos ? sdp.size() : end + 1);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        if (!line.starts_with(kFingerprintAttribute)) {
            continue;
        }
        std::optional<std::string> fingerprint = normalised(line.substr(kFingerprintAttribute.size()));
        if (!fingerprint) {
            return std::nullopt;
        }
        named.insert(*std::move(fingerprint));
    }
    if (named.size() != 1) {
        return std::nullopt;
    }
    return *named.begin();
}

std::optional<std::string> certificateFingerprint(std::string_view pem) {
    if (pem.size() > kMaxCertificatePemBytes) {
        return std::nullopt;
    }
    const std::size_t begin = pem.find(kCertificateBegin);
    const std::size_t end = pem.find(kCertificateEnd);
    if (begin == std::string_view::npos || end == std::string_view::npos || end < begin) {
        return std::nullopt;
    }
    std::string body;
    for (const char c :
         pem.substr(begin + kCertificateBegin.size(), end - begin - kCertificateBegin.size())) {
        if (c != '\n' && c != '\r') {
            body += c;
        }
    }
    const std::optional<std::string> der = fromBase64(body);
    if (!der || der->empty() || sodium_init() < 0) {
        return std::nullopt;
    }
    return fingerprintOf(*der);
}

std::string fingerprintStatement(std::string_view sessionId, DescriptionRole role,
                                 std::string_view fingerprint) {
    std::string statement(kMediaFingerprintContext);
    statement += '\n';
    statement += sessionId;
    statement += '\n';
    statement += roleName(role);
    statement += '\n';
    statement += fingerprint;
    return statement;
}

std::string signFingerprint(const DeskKey& key, std::string_view sessionId, DescriptionRole role,
                            std::string_view fingerprint) {
    return key.sign(fingerprintStatement(sessionId, role, fingerprint));
}

bool verifyFingerprint(std::string_view publicKey, std::string_view sessionId, DescriptionRole role,
                       std::string_view fingerprint, std::string_view signature) {
    return verifySignature(publicKey, fingerprintStatement(sessionId, role, fingerprint), signature);
}

}  // namespace kelvor::protocol
