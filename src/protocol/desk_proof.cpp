#include "protocol/desk_proof.h"

#include "protocol/base64.h"

#include <sodium.h>

#include <algorithm>

namespace kelvor::protocol {

static_assert(kPublicKeyBytes == crypto_sign_PUBLICKEYBYTES && kSignatureBytes == crypto_sign_BYTES &&
              kPrivateKeyBytes == crypto_sign_SEEDBYTES &&
              kPrivateKeyBytes + kPublicKeyBytes == crypto_sign_SECRETKEYBYTES);

namespace {

const unsigned char* bytesOf(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

unsigned char* bytesOf(std::string& text) {
    return reinterpret_cast<unsigned char*>(text.data());
}

// libsodium must be set up once before its first use; any thread may be first.
bool sodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// An unencrypted PKCS#8 Ed25519 key is these bytes and then the seed (RFC 8410): a SEQUENCE of
// version 0, the algorithm 1.3.101.112 and an OCTET STRING holding the seed as an OCTET STRING.
// Being fixed, the file is read and written by hand, and the desk needs no crypto library for it.
constexpr std::string_view kPkcs8Prefix{"\x30\x2e\x02\x01\x00\x30\x05\x06\x03\x2b\x65\x70\x04\x22\x04\x20",
                                        16};
constexpr std::string_view kPemBegin = "-----BEGIN PRIVATE KEY-----";
constexpr std::string_view kPemEnd = "-----END PRIVATE KEY-----";

// Takes one line off the front of text; a line ends with LF or CRLF, the last one may end with
// nothing.
std::optional<std::string_view> takeLine(std::string_view& text) {
    if (text.empty()) {
        return std::nullopt;
    }
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    return line;
}

}  // namespace

bool isValidDialledServer(const DialledServer& server) {
    const auto visible = [](char c) {
        return c > ' ' && c < '\x7f';
    };
    return !server.host.empty() && server.host.size() <= kMaxDialledHostBytes &&
           std::all_of(server.host.begin(), server.host.end(), visible) && server.port != 0;
}

std::string proofMessage(const DialledServer& server, const DeskId& deskId, std::string_view nonce) {
    std::string message(kProofContext);
    message += '\0';
    message += server.host;
    message += '\0';
    message += std::to_string(server.port);
    message += '\0';
    message += deskId.compact();
    message += '\0';
    message += nonce;
    return message;
}

std::string randomNonce() {
    if (!sodiumReady()) {
        return {};
    }
    std::string nonce(kNonceBytes, '\0');
    randombytes_buf(nonce.data(), nonce.size());
    return nonce;
}

bool verifySignature(std::string_view publicKey, std::string_view message, std::string_view signature) {
    // libsodium also refuses small-order keys, which OpenSSL's EVP accepts: with one of them a
    // trivial signature holds for every message. It is twice as fast, and allocates nothing.
    if (!sodiumReady() || publicKey.size() != kPublicKeyBytes || signature.size() != kSignatureBytes) {
        return false;
    }
    return crypto_sign_verify_detached(bytesOf(signature), bytesOf(message), message.size(),
                                       bytesOf(publicKey)) == 0;
}

DeskKey::Secret::~Secret() {
    sodium_memzero(bytes.data(), bytes.size());
}

std::optional<DeskKey> DeskKey::generate() {
    if (!sodiumReady()) {
        return std::nullopt;
    }
    std::array<unsigned char, kPrivateKeyBytes> seed{};
    randombytes_buf(seed.data(), seed.size());
    std::optional<DeskKey> key =
        fromPrivateKey(std::string_view(reinterpret_cast<const char*>(seed.data()), seed.size()));
    sodium_memzero(seed.data(), seed.size());
    return key;
}

std::optional<DeskKey> DeskKey::fromPrivateKey(std::string_view privateKey) {
    if (!sodiumReady() || privateKey.size() != kPrivateKeyBytes) {
        return std::nullopt;
    }
    auto secret = std::make_shared<Secret>();
    std::array<unsigned char, kPublicKeyBytes> publicKey{};
    if (crypto_sign_seed_keypair(publicKey.data(), secret->bytes.data(), bytesOf(privateKey)) != 0) {
        return std::nullopt;
    }
    return DeskKey(std::move(secret));
}

std::optional<DeskKey> DeskKey::fromPem(std::string_view pem) {
    // Exactly the three lines written below: no text around them, no other wrapping.
    const std::optional<std::string_view> begin = takeLine(pem);
    const std::optional<std::string_view> body = takeLine(pem);
    const std::optional<std::string_view> end = takeLine(pem);
    if (begin != kPemBegin || !body || end != kPemEnd || !pem.empty()) {
        return std::nullopt;
    }
    std::optional<std::string> der = fromBase64(*body);
    std::optional<DeskKey> result;
    if (der && der->size() == kPkcs8Prefix.size() + kPrivateKeyBytes && der->starts_with(kPkcs8Prefix)) {
        result = fromPrivateKey(std::string_view(*der).substr(kPkcs8Prefix.size()));
    }
    if (der) {
        sodium_memzero(der->data(), der->size());
    }
    return result;
}

std::string DeskKey::toPem() const {
    std::string der(kPkcs8Prefix);
    der.append(reinterpret_cast<const char*>(m_secret->bytes.data()), kPrivateKeyBytes);
    std::string body = toBase64(der);
    sodium_memzero(der.data(), der.size());
    std::string pem;
    pem.reserve(kPemBegin.size() + body.size() + kPemEnd.size() + 3);
    pem.append(kPemBegin).append("\n").append(body).append("\n").append(kPemEnd).append("\n");
    sodium_memzero(body.data(), body.size());
    return pem;
}

std::string DeskKey::privateKey() const {
    return std::string(reinterpret_cast<const char*>(m_secret->bytes.data()), kPrivateKeyBytes);
}

std::string DeskKey::publicKey() const {
    return std::string(reinterpret_cast<const char*>(m_secret->bytes.data()) + kPrivateKeyBytes,
                       kPublicKeyBytes);
}

std::string DeskKey::sign(std::string_view message) const {
    std::string signature(kSignatureBytes, '\0');
    crypto_sign_detached(bytesOf(signature), nullptr, bytesOf(message), message.size(),
                         m_secret->bytes.data());
    return signature;
}

}  // namespace kelvor::protocol
