#pragma once

#include "protocol/desk_proof.h"
#include "protocol/media_fingerprint.h"
#include "services/media_negotiation.h"

#include <QString>

#include <string>

namespace kelvor::test {

// What a stand-in peer shows as the other party's DTLS certificate: any DER will do, as only its
// fingerprint is compared.
inline const std::string kStandInCertificate =
    "-----BEGIN CERTIFICATE-----\nS2Vsdm9y\n-----END CERTIFICATE-----\n";

// The other desk's offer or answer for the session, naming kStandInCertificate's fingerprint and
// signed with its key, as a desk that the server vouched for sends it.
inline MediaNegotiation signedDescription(const protocol::DeskKey& key, const QString& sessionId,
                                          MediaNegotiation::Kind kind) {
    const std::string fingerprint = protocol::certificateFingerprint(kStandInCertificate).value_or("");
    MediaNegotiation message;
    message.kind = kind;
    message.sessionId = sessionId;
    message.sdp = "v=0\r\nm=video 9 UDP/TLS/RTP/SAVPF 96\r\na=fingerprint:" + fingerprint + "\r\n";
    message.signature =
        protocol::signFingerprint(key, sessionId.toStdString(),
                                  kind == MediaNegotiation::Kind::Offer ? protocol::DescriptionRole::Offer
                                                                        : protocol::DescriptionRole::Answer,
                                  fingerprint);
    return message;
}

}  // namespace kelvor::test
