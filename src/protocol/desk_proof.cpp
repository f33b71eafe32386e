#include "protocol/desk_proof.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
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

struct FreeBio {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using Bio = std::unique_ptr<BIO, FreeBio>;

struct FreeKey {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using OpenSslKey = std::unique_ptr<EVP_PKEY, FreeKey>;

// Without it OpenSSL would ask for the passphrase of an encrypted key on the terminal.
int noPassphrase(char*, int, int, void*) {
    return -1;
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
    const Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    const OpenSslKey key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, &noPassphrase, nullptr) : nullptr);
    // A failed read leaves its reasons queued, where they would be blamed on a later call.
    ERR_clear_error();
    if (!key || !EVP_PKEY_is_a(key.get(), "ED25519")) {
        return std::nullopt;
    }
    std::string seed(kPrivateKeyBytes, '\0');
    std::size_t length = seed.size();
    std::optional<DeskKey> result;
    if (EVP_PKEY_get_raw_private_key(key.get(), bytesOf(seed), &length) == 1 && length == seed.size()) {
        result = fromPrivateKey(seed);
    }
    sodium_memzero(seed.data(), seed.size());
    return result;
}

std::string DeskKey::toPem() const {
    const OpenSslKey key(
        EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, m_secret->bytes.data(), kPrivateKeyBytes));
    const Bio bio(BIO_new(BIO_s_mem()));
    if (!key || !bio ||
        PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        ERR_clear_error();
        return {};
    }
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return size > 0 ? std::string(data, static_cast<std::size_t>(size)) : std::string();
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
