#pragma once

#include "protocol/desk_id.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kelvor::protocol {

// A desk proves that it holds the key owning its Desk ID by signing, with Ed25519, the server's
// fresh nonce together with the ID it registers and the server it dialled. All values are raw
// bytes in std::string.
inline constexpr std::size_t kNonceBytes = 32;
inline constexpr std::size_t kPublicKeyBytes = 32;
inline constexpr std::size_t kPrivateKeyBytes = 32;
inline constexpr std::size_t kSignatureBytes = 64;
// Names what a signature is for, so no other signature of the key can be passed off as a proof.
// The first version signed no server, so a server the desk was pointed at could pass the proof on
// to another; servers refuse it.
inline constexpr std::string_view kProofContext = "kelvor-desk-registration-v2";
inline constexpr int kProofVersion = 2;
inline constexpr std::size_t kMaxDialledHostBytes = 255;

// The server as the desk dialled it: the host of its address, as written there, and the port.
struct DialledServer {
    std::string host;
    std::uint16_t port = 0;

    bool operator==(const DialledServer&) const = default;
};

// A host of 1 to kMaxDialledHostBytes visible ASCII characters (no blank, no control character:
// it goes into log lines as it is) and a port other than 0.
bool isValidDialledServer(const DialledServer& server);

// The signed bytes: the context, the host, the port in decimal, the compact Desk ID and the nonce,
// all but the last ended by a NUL (none can hold one), so no two inputs give the same bytes.
std::string proofMessage(const DialledServer& server, const DeskId& deskId, std::string_view nonce);

// kNonceBytes from the system's secure generator; empty if it cannot be used.
std::string randomNonce();

// True only for a well-formed key and a signature by it over message.
bool verifySignature(std::string_view publicKey, std::string_view message, std::string_view signature);

// A desk's Ed25519 key pair, signed and checked with libsodium.
class DeskKey {
public:
    // A new key from the system's secure generator; nullopt if it cannot be used.
    static std::optional<DeskKey> generate();
    // The key whose kPrivateKeyBytes seed this is; nullopt for any other length.
    static std::optional<DeskKey> fromPrivateKey(std::string_view privateKey);

    // The key read from unencrypted PKCS#8 PEM as toPem() writes it (lines may end in CRLF);
    // nullopt for anything else, an encrypted or non-Ed25519 key included.
    static std::optional<DeskKey> fromPem(std::string_view pem);

    std::string privateKey() const;
    // The private key as unencrypted PKCS#8 PEM, in the openssl tool's own layout.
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
