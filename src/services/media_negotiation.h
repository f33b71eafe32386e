#pragma once

#include "protocol/messages.h"

#include <QMetaType>
#include <QString>

#include <optional>
#include <string>

namespace kelvor {

// What the two parties of a live session tell each other to set its media up, through the
// server: the host's offer, the viewer's answer and each side's ICE candidates.
struct MediaNegotiation {
    enum class Kind { Offer, Answer, Candidate };
    Kind kind = Kind::Offer;
    QString sessionId;
    std::string sdp;  // offer and answer
    // Offer and answer: the sender's signature over its description's fingerprint
    // (protocol::signFingerprint), kSignatureBytes raw; empty when the frame carries none, or none
    // of that form.
    std::string signature;
    int mediaLine = 0;
    std::string candidate;

    friend bool operator==(const MediaNegotiation&, const MediaNegotiation&) = default;
};

// The frame as it goes to the server: {"type":"offer"|"answer","sessionId","sdp",
// "fingerprintSignature"} (the signature in base64, left out when empty) or
// {"type":"candidate","sessionId","sdpMLineIndex","candidate"}.
std::string encodeNegotiation(const MediaNegotiation& message);
// None for input and ready, and for a frame whose members are missing or of the wrong kind; what
// it holds is still unchecked text for the media library to bound.
std::optional<MediaNegotiation> decodeNegotiation(const protocol::Relayed& message);

}  // namespace kelvor

Q_DECLARE_METATYPE(kelvor::MediaNegotiation)
