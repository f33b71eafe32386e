#include "services/media_negotiation.h"

#include "protocol/base64.h"
#include "protocol/desk_proof.h"

#include <nlohmann/json.hpp>

namespace kelvor {

namespace {

using Json = nlohmann::ordered_json;

constexpr int kMaxMediaLineIndex = 255;

const char* typeOf(MediaNegotiation::Kind kind) {
    switch (kind) {
        case MediaNegotiation::Kind::Offer:
            return "offer";
        case MediaNegotiation::Kind::Answer:
            return "answer";
        case MediaNegotiation::Kind::Candidate:
            break;
    }
    return "candidate";
}

const std::string* stringMember(const Json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get_ptr<const std::string*>() : nullptr;
}

}  // namespace

std::string encodeNegotiation(const MediaNegotiation& message) {
    Json frame{{"type", typeOf(message.kind)}, {"sessionId", message.sessionId.toStdString()}};
    if (message.kind == MediaNegotiation::Kind::Candidate) {
        frame["sdpMLineIndex"] = message.mediaLine;
        frame["candidate"] = message.candidate;
    } else {
        frame["sdp"] = message.sdp;
        if (!message.signature.empty()) {
            frame["fingerprintSignature"] = protocol::toBase64(message.signature);
        }
    }
    return frame.dump();
}

std::optional<MediaNegotiation> decodeNegotiation(const protocol::Relayed& message) {
    using protocol::RelayedType;
    if (message.type != RelayedType::Offer && message.type != RelayedType::Answer &&
        message.type != RelayedType::Candidate) {
        return std::nullopt;
    }
    // The codec has parsed this text already within its size and nesting bounds.
    const Json frame = Json::parse(message.text, nullptr, false);
    if (!frame.is_object()) {
        return std::nullopt;
    }
    MediaNegotiation negotiation;
    negotiation.sessionId = QString::fromStdString(message.sessionId);
    if (message.type == RelayedType::Candidate) {
        const std::string* candidate = stringMember(frame, "candidate");
        const auto line = frame.find("sdpMLineIndex");
        if (candidate == nullptr || line == frame.end() || !line->is_number_unsigned() ||
            line->get<std::uint64_t>() > kMaxMediaLineIndex) {
            return std::nullopt;
        }
        negotiation.kind = MediaNegotiation::Kind::Candidate;
        negotiation.mediaLine = line->get<int>();
        negotiation.candidate = *candidate;
        return negotiation;
    }
    const std::string* sdp = stringMember(frame, "sdp");
    if (sdp == nullptr) {
        return std::nullopt;
    }
    negotiation.kind =
        message.type == RelayedType::Offer ? MediaNegotiation::Kind::Offer : MediaNegotiation::Kind::Answer;
    negotiation.sdp = *sdp;
    if (const std::string* signature = stringMember(frame, "fingerprintSignature")) {
        negotiation.signature =
            protocol::fromBase64OfLength(*signature, protocol::kSignatureBytes).value_or(std::string());
    }
    return negotiation;
}

}  // namespace kelvor
