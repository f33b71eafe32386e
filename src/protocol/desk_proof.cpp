#include "protocol/desk_proof.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <sodium.h>

namespace kelvor::protocol {

namespace {

const unsigned char* bytesOf(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

unsigned char* bytesOf(std::string& text) {
    return reinterpret_cast<unsigned char*>(text.data());
}

struct FreeContext {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, FreeContext>;

struct FreeBio {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using Bio = std::unique_ptr<BIO, FreeBio>;

// Without it OpenSSL would ask for the passphrase of an encrypted key on the terminal.
int noPassphrase(char*, int, int, void*) {
    return -1;
}

// One half of a key pair as its raw bytes; empty if OpenSSL cannot give them.
std::string rawKey(const EVP_PKEY* key, std::size_t size,
                   int (*get)(const EVP_PKEY*, unsigned char*, std::size_t*)) {
    std::string bytes(size, '\0');
    std::size_t length = bytes.size();
    if (get(key, bytesOf(bytes), &length) != 1) {
        return {};
    }
    bytes.resize(length);
    return bytes;
}

}  // namespace

std::string proofMessage(const DeskId& deskId, std::string_view nonce) {
    std::string message(kProofContext);
    message += '\0';
    message += deskId.compact();
    message += '\0';
    message += nonce;
    return message;
}

std::string randomNonce() {
    std::string nonce(kNonceBytes, '\0');
    if (RAND_bytes(bytesOf(nonce), static_cast<int>(nonce.size())) != 1) {
        return {};
    }
    return nonce;
}

static_assert(kPublicKeyBytes == crypto_sign_PUBLICKEYBYTES && kSignatureBytes == crypto_sign_BYTES);

bool verifySignature(std::string_view publicKey, std::string_view message, std::string_view signature) {
    // libsodium checks a signature in half the time of OpenSSL's EVP and without allocating, which
    // matters on the server, where every registration pays for one.
    static const bool ready = sodium_init() >= 0;
    if (!ready || publicKey.size() != kPublicKeyBytes || signature.size() != kSignatureBytes) {
        return false;
    }
    return crypto_sign_verify_detached(bytesOf(signature), bytesOf(message), message.size(),
                                       bytesOf(publicKey)) == 0;
}

void DeskKey::Free::operator()(evp_pkey_st* key) const {
    EVP_PKEY_free(key);
}

std::optional<DeskKey> DeskKey::generate() {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    if (key == nullptr) {
        return std::nullopt;
    }
    return DeskKey(key);
}

std::optional<DeskKey> DeskKey::fromPrivateKey(std::string_view privateKey) {
    if (privateKey.size() != kPrivateKeyBytes) {
        return std::nullopt;
    }
    EVP_PKEY* key =
        EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, bytesOf(privateKey), privateKey.size());
    if (key == nullptr) {
        return std::nullopt;
    }
    return DeskKey(key);
}

std::optional<DeskKey> DeskKey::fromPem(std::string_view pem) {
    const Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    EVP_PKEY* key = bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, &noPassphrase, nullptr) : nullptr;
    // A failed read leaves its reasons queued, where they would be blamed on a later call.
    ERR_clear_error();
    if (key == nullptr) {
        return std::nullopt;
    }
    DeskKey result(key);
    if (!EVP_PKEY_is_a(key, "ED25519")) {
        return std::nullopt;
    }
    return result;
}

std::string DeskKey::toPem() const {
    const Bio bio(BIO_new(BIO_s_mem()));
    if (!bio ||
        PEM_write_bio_PrivateKey(bio.get(), m_key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        ERR_clear_error();
        return {};
    }
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return size > 0 ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

std::string DeskKey::privateKey() const {
    return rawKey(m_key.get(), kPrivateKeyBytes, &EVP_PKEY_get_raw_private_key);
}

std::string DeskKey::publicKey() const {
    return rawKey(m_key.get(), kPublicKeyBytes, &EVP_PKEY_get_raw_public_key);
}

std::string DeskKey::sign(std::string_view message) const {
    std::string signature(kSignatureBytes, '\0');
    std::size_t length = signature.size();
    const DigestContext context(EVP_MD_CTX_new());
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, m_key.get()) != 1 ||
        EVP_DigestSign(context.get(), bytesOf(signature), &length, bytesOf(message), message.size()) != 1) {
        return {};
    }
    signature.resize(length);
    return signature;
}

}  // namespace kelvor::protocol
