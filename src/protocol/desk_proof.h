#pragma once

#include "protocol/desk_id.h"

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kelvor::protocol {

// A desk proves that it holds the key owning its Desk ID by signing, with Ed25519, the server's
// fresh nonce together with the ID it registers. All values are raw bytes in std::string.
inline constexpr std::size_t kNonceBytes = 32;
inline constexpr std::size_t kPublicKeyBytes = 32;
inline constexpr std::size_t kPrivateKeyBytes = 32;
inline constexpr std::size_t kSignatureBytes = 64;
// Names what a signature is for, so no other signature of the key can be passed off as a proof.
inline constexpr std::string_view kProofContext = "kelvor-desk-registration-v1";

// The signed bytes: the context, the compact Desk ID and the nonce, the first two each ended by a
// NUL (neither can hold one), so no two inputs give the same bytes.
std::string proofMessage(const DeskId& deskId, std::string_view nonce);

// kNonceBytes from the system's secure generator; empty if it cannot be used.
std::string randomNonce();

// True only for a well-formed key and a signature by it over message.
bool verifySignature(std::string_view publicKey, std::string_view message, std::string_view signature);

// A desk's Ed25519 key pair. Signing and checking use libsodium; OpenSSL only reads and writes
// the key file's PEM.
class DeskKey {
public:
    // A new key from the system's secure generator; nullopt if it cannot be used.
    static std::optional<DeskKey> generate();
    // The key whose kPrivateKeyBytes seed this is; nullopt for any other length.
    static std::optional<DeskKey> fromPrivateKey(std::string_view privateKey);

    // The key read from PKCS#8 PEM ("-----BEGIN PRIVATE KEY-----"); nullopt for anything else,
    // an encrypted or non-Ed25519 key included.
    static std::optional<DeskKey> fromPem(std::string_view pem);

    std::string privateKey() const;
    // The private key as unencrypted PKCS#8 PEM; empty if OpenSSL cannot write it.
    std::string toPem() const;
    std::string publicKey() const;
    std::string sign(std::string_view message) const;

private:
    // libsodium's secret key: the seed followed by the public key. Wiped when the last copy goes.
    struct Secret {
        std::array<unsigned char, kPrivateKeyBytes + kPublicKeyBytes> bytes{};
        ~Secret();
    };
    explicit DeskKey(std::shared_ptr<const Secret> secret) : m_secret(std::move(secret)) {}
    // Shared: the key never changes once made, so copies may hold the same one.
    std::shared_ptr<const Secret> m_secret;
};

}  // namespace kelvor::protocol
