#pragma once

#include "protocol/desk_proof.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kelvor::protocol {

// A live session's media are encrypted with DTLS certificates that each desk makes for itself and
// names, by fingerprint, in its offer or answer. Each desk signs its fingerprint with its desk key,
// the key the server checked at registration and vouched for to the other party, so that whoever
// relays the descriptions cannot put a certificate of its own in their place unnoticed.
inline constexpr std::string_view kMediaFingerprintContext = "kelvor-dtls-v1";
// How long a description's fingerprint may be: "sha-256 " and 32 bytes in hex, colon-separated.
inline constexpr std::size_t kMediaFingerprintBytes = 8 + 32 * 3 - 1;
// A certificate in PEM is well under this; what the other party presents is bounded before it is read.
inline constexpr std::size_t kMaxCertificatePemBytes = 16 * 1024;

enum class DescriptionRole { Offer, Answer };

// The one SHA-256 fingerprint a description names, normalised to "sha-256 AB:CD:..." (the name in
// lower case, the hex in upper case); nullopt when it names none, more than one distinct one, or
// one of another hash or form.
std::optional<std::string> descriptionFingerprint(std::string_view sdp);

// The SHA-256 fingerprint of the (first) certificate in PEM text, in the same form; nullopt for
// anything that is not such a certificate.
std::optional<std::string> certificateFingerprint(std::string_view pem);

// The signed bytes: the context, the session id, "offer" or "answer" and the normalised
// fingerprint, each ended by a line feed but the last. A fingerprint holds no line feed and the
// role is one of two words, so no two inputs give the same bytes.
std::string fingerprintStatement(std::string_view sessionId, DescriptionRole role,
                                 std::string_view fingerprint);

std::string signFingerprint(const DeskKey& key, std::string_view sessionId, DescriptionRole role,
                            std::string_view fingerprint);
// True only for a signature by publicKey over exactly this statement.
bool verifyFingerprint(std::string_view publicKey, std::string_view sessionId, DescriptionRole role,
                       std::string_view fingerprint, std::string_view signature);

}  // namespace kelvor::protocol
