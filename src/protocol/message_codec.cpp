#include "protocol/message_codec.h"
#include "protocol/frame_type.h"

#include "protocol/base64.h"
#include "protocol/desk_proof.h"
#include "protocol/message_types.h"

#include <nlohmann/json.hpp>

#include <array>
#include <charconv>
#include <cstdint>
#include <exception>
#include <optional>
#include <utility>

namespace kelvor::protocol {

namespace {

using Json = nlohmann::ordered_json;

constexpr std::array<std::pair<RelayedType, std::string_view>, 5> kRelayedTypes = {{
    {RelayedType::Offer, "offer"},
    {RelayedType::Answer, "answer"},
    {RelayedType::Candidate, "candidate"},
    {RelayedType::Input, "input"},
    {RelayedType::Ready, "ready"},
}};

std::optional<RelayedType> relayedType(std::string_view name) {
    for (const auto& [type, typeName] : kRelayedTypes) {
        if (typeName == name) {
            return type;
        }
    }
    return std::nullopt;
}

std::string toWireText(const Json& message) {
    return message.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Json typed(std::string_view type) {
    Json message;
    message["type"] = type;
    return message;
}

Json sessionMessage(std::string_view type, std::string_view sessionId) {
    Json message = typed(type);
    message["sessionId"] = sessionId;
    return message;
}

// Left out when there is none.
void addVouchedKey(Json& message, const std::string& publicKey) {
    if (!publicKey.empty()) {
        message["peerPublicKey"] = toBase64(publicKey);
    }
}

// Without a session id the member is left out.
Json maybeSessionMessage(std::string_view type, const std::optional<std::string>& sessionId) {
    return sessionId ? sessionMessage(type, *sessionId) : typed(type);
}

std::string_view orDefault(const std::string& text, std::string_view fallback) {
    return text.empty() ? fallback : std::string_view(text);
}

// The server's count, which is a number on the wire; any other text stays a string.
Json countOrText(const std::string& text) {
    std::uint64_t count = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, count);
    if (error == std::errc{} && stop == end && std::to_string(count) == text) {
        return count;
    }
    return text;
}

// First pass over the text: checks syntax and nesting without building anything.
class NestingCheck : public nlohmann::json_sax<Json> {
public:
    const std::optional<std::string>& error() const { return m_error; }

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool key(string_t&) override { return true; }
    bool start_object(std::size_t) override { return enter(); }
    bool end_object() override { return leave(); }
    bool start_array(std::size_t) override { return enter(); }
    bool end_array() override { return leave(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
        m_error = error.what();
        return false;
    }

private:
    bool enter() {
        if (++m_depth > kMaxNestingDepth) {
            m_error = "nesting deeper than " + std::to_string(kMaxNestingDepth) + " levels";
            return false;
        }
        return true;
    }
    bool leave() {
        --m_depth;
        return true;
    }

    int m_depth = 0;
    std::optional<std::string> m_error;
};

// Thrown inside a decoder and turned into its DecodeError.
struct MemberError {
    std::string description;
};

// The object of a frame, after the size, syntax and nesting guards.
Json guardedObject(std::string_view frame) {
    if (frame.size() > kMaxFrameBytes) {
        throw MemberError{"frame larger than " + std::to_string(kMaxFrameBytes) + " bytes"};
    }
    NestingCheck check;
    if (!Json::sax_parse(frame, &check)) {
        throw MemberError{check.error().value_or("malformed JSON")};
    }
    Json document = Json::parse(frame);
    if (!document.is_object()) {
        throw MemberError{"top level is not an object"};
    }
    return document;
}

const Json* findMember(const Json& object, const char* key) {
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// How a member too long for its kind is treated.
enum class Bound {
    Id,    // refuses the frame
    Text,  // cut to kMaxTextBytes
};

std::string bounded(std::string value, const char* key, Bound bound) {
    if (bound == Bound::Id) {
        if (value.size() > kMaxIdBytes) {
            throw MemberError{std::string("member \"") + key + "\" longer than " +
                              std::to_string(kMaxIdBytes) + " bytes"};
        }
        return value;
    }
    value.resize(cutAtCharacter(value, kMaxTextBytes).size());
    return value;
}

std::string requiredString(const Json& object, const char* key, Bound bound) {
    const Json* value = findMember(object, key);
    if (value == nullptr || value->is_null()) {
        throw MemberError{std::string("missing required member \"") + key + "\""};
    }
    if (!value->is_string()) {
        throw MemberError{std::string("member \"") + key + "\" is not a string"};
    }
    return bounded(value->get<std::string>(), key, bound);
}

// Missing or null reads as the fallback; another kind of value is an error.
std::string optionalString(const Json& object, const char* key, std::string_view fallback, Bound bound) {
    const Json* value = findMember(object, key);
    if (value == nullptr || value->is_null()) {
        return std::string(fallback);
    }
    if (!value->is_string()) {
        throw MemberError{std::string("member \"") + key + "\" is not a string"};
    }
    return bounded(value->get<std::string>(), key, bound);
}

// Anything but a string reads as absent.
std::optional<std::string> stringIfAny(const Json& object, const char* key, Bound bound) {
    const Json* value = findMember(object, key);
    if (value == nullptr || !value->is_string()) {
        return std::nullopt;
    }
    return bounded(value->get<std::string>(), key, bound);
}

std::string textForm(const Json& object, const char* key, Bound bound) {
    const Json* value = findMember(object, key);
    if (value == nullptr) {
        return "null";
    }
    return bounded(value->is_string() ? value->get<std::string>() : value->dump(), key, bound);
}

// A required base64 member that must decode to exactly `length` bytes.
std::string requiredBytes(const Json& object, const char* key, std::size_t length) {
    const Json* value = findMember(object, key);
    if (value == nullptr || !value->is_string()) {
        throw MemberError{std::string("missing required base64 member \"") + key + "\""};
    }
    std::optional<std::string> bytes = fromBase64OfLength(value->get_ref<const std::string&>(), length);
    if (!bytes) {
        throw MemberError{std::string("member \"") + key + "\" is not base64 of " + std::to_string(length) +
                          " bytes"};
    }
    return *std::move(bytes);
}

// A key the server vouches for: anything but base64 of kPublicKeyBytes reads as none, which
// leaves the session without media rather than the call without its session.
std::string vouchedKey(const Json& object) {
    const Json* value = findMember(object, "peerPublicKey");
    if (value == nullptr || !value->is_string()) {
        return {};
    }
    return fromBase64OfLength(value->get_ref<const std::string&>(), kPublicKeyBytes).value_or(std::string());
}

// The server a proof names: none for the first version, which named none.
std::optional<DialledServer> dialledServer(const Json& object) {
    const Json* version = findMember(object, "version");
    if (version == nullptr || (version->is_number_integer() && *version == 1)) {
        return std::nullopt;
    }
    if (!version->is_number_integer() || *version != kProofVersion) {
        throw MemberError{"unknown proof version " + version->dump()};
    }
    const Json* port = findMember(object, "port");
    DialledServer server{requiredString(object, "host", Bound::Text), 0};
    if (port != nullptr && port->is_number_integer() && *port > 0 && *port <= 65535) {
        server.port = port->get<std::uint16_t>();
    }
    if (!isValidDialledServer(server)) {
        throw MemberError{"proof names no valid host and port"};
    }
    return server;
}

// Runs a decoder over the guarded object; every failure becomes the variant's DecodeError.
template <typename Message, typename Decode>
Message decodeFrame(std::string_view frame, Decode decode) {
    try {
        return decode(guardedObject(frame));
    } catch (const MemberError& error) {
        return DecodeError{error.description};
    } catch (const std::exception& error) {
        return DecodeError{error.what()};
    }
}

DeskMessage deskMessage(const Json& object, std::string_view frame) {
    const std::string type = requiredString(object, "type", Bound::Text);
    if (type == kProofType) {
        return Proof{requiredBytes(object, "publicKey", kPublicKeyBytes),
                     requiredBytes(object, "signature", kSignatureBytes), dialledServer(object)};
    }
    if (type == kCallRequestType) {
        return CallRequest{DeskId(requiredString(object, "targetDeskId", Bound::Id)),
                           DeskId(stringIfAny(object, "callerDeskId", Bound::Id).value_or("")),
                           stringIfAny(object, "callerName", Bound::Text).value_or(""),
                           stringIfAny(object, "protocol", Bound::Text).value_or("")};
    }
    if (type == kCallAcceptedType) {
        return AcceptCall{requiredString(object, "sessionId", Bound::Id)};
    }
    if (type == kCallRejectedType) {
        return RejectCall{requiredString(object, "sessionId", Bound::Id),
                          stringIfAny(object, "reason", Bound::Text).value_or("")};
    }
    if (type == kHangUpType) {
        return HangUp{requiredString(object, "sessionId", Bound::Id)};
    }
    if (const auto relayed = relayedType(type)) {
        return Relayed{*relayed, requiredString(object, "sessionId", Bound::Id), std::string(frame)};
    }
    return Ignored{};
}

ServerMessage serverMessage(const Json& object, std::string_view frame) {
    const Json* typeMember = findMember(object, "type");
    if (typeMember == nullptr || typeMember->is_null()) {
        return Ignored{};
    }
    const std::string type = requiredString(object, "type", Bound::Text);
    if (type == kChallengeType) {
        return Challenge{requiredBytes(object, "nonce", kNonceBytes)};
    }
    if (type == kRegisteredType) {
        return Registered{DeskId(textForm(object, "deskId", Bound::Id)),
                          textForm(object, "totalOnline", Bound::Text)};
    }
    if (type == kIncomingCallType) {
        return IncomingCall{requiredString(object, "sessionId", Bound::Id),
                            DeskId(requiredString(object, "callerDeskId", Bound::Id)),
                            optionalString(object, "callerName", kDefaultDeviceName, Bound::Text),
                            optionalString(object, "protocol", kDefaultProtocol, Bound::Text),
                            vouchedKey(object)};
    }
    if (type == kCallingType) {
        return CallingStatus{requiredString(object, "sessionId", Bound::Id),
                             DeskId(requiredString(object, "targetDeskId", Bound::Id)),
                             optionalString(object, "targetName", kDefaultDeviceName, Bound::Text)};
    }
    if (type == kCallAcceptedType) {
        return CallAccepted{stringIfAny(object, "sessionId", Bound::Id), vouchedKey(object)};
    }
    if (type == kCallRejectedType) {
        return CallRejected{stringIfAny(object, "sessionId", Bound::Id),
                            optionalString(object, "reason", kDefaultRejectReason, Bound::Text)};
    }
    if (type == kCallErrorType) {
        return CallError{optionalString(object, "message", kDefaultCallError, Bound::Text),
                         stringIfAny(object, "sessionId", Bound::Id)};
    }
    if (type == kPeerLeftType) {
        return PeerLeft{optionalString(object, "sessionId", "", Bound::Id)};
    }
    if (type == kHangUpType) {
        return PeerHungUp{optionalString(object, "sessionId", "", Bound::Id)};
    }
    if (const auto relayed = relayedType(type)) {
        return Relayed{*relayed, stringIfAny(object, "sessionId", Bound::Id).value_or(""),
                       std::string(frame)};
    }
    return Ignored{};
}

}  // namespace

std::string_view cutAtCharacter(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) {
        return text;
    }
    std::size_t end = maxBytes;
    // Back off over continuation bytes (10xxxxxx) to the start of the character that does not fit.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    return text.substr(0, end);
}

std::string encode(const Proof& message) {
    Json json = typed(kProofType);
    if (message.server) {
        json["version"] = kProofVersion;
        json["host"] = message.server->host;
        json["port"] = message.server->port;
    }
    json["publicKey"] = toBase64(message.publicKey);
    json["signature"] = toBase64(message.signature);
    return toWireText(json);
}

std::string encode(const CallRequest& message) {
    Json json = typed(kCallRequestType);
    json["targetDeskId"] = message.targetDeskId.compact();
    json["callerDeskId"] = message.callerDeskId.compact();
    json["callerName"] = message.callerName;
    json["protocol"] = message.protocol;
    return toWireText(json);
}

std::string encode(const AcceptCall& message) {
    return toWireText(sessionMessage(kCallAcceptedType, message.sessionId));
}

std::string encode(const RejectCall& message) {
    Json json = sessionMessage(kCallRejectedType, message.sessionId);
    json["reason"] = orDefault(message.reason, kDefaultRejectReason);
    return toWireText(json);
}

std::string encode(const HangUp& message) {
    return toWireText(sessionMessage(kHangUpType, message.sessionId));
}

std::string encode(const Challenge& message) {
    Json json = typed(kChallengeType);
    json["nonce"] = toBase64(message.nonce);
    return toWireText(json);
}

std::string encode(const Registered& message) {
    Json json = typed(kRegisteredType);
    json["deskId"] = message.deskId.text();
    json["totalOnline"] = countOrText(message.totalOnline);
    return toWireText(json);
}

std::string encode(const IncomingCall& message) {
    Json json = sessionMessage(kIncomingCallType, message.sessionId);
    json["callerDeskId"] = message.callerDeskId.text();
    json["callerName"] = message.callerName;
    json["protocol"] = message.protocol;
    addVouchedKey(json, message.peerPublicKey);
    return toWireText(json);
}

std::string encode(const CallingStatus& message) {
    Json json = sessionMessage(kCallingType, message.sessionId);
    json["targetDeskId"] = message.targetDeskId.text();
    json["targetName"] = message.targetName;
    return toWireText(json);
}

std::string encode(const CallAccepted& message) {
    Json json = maybeSessionMessage(kCallAcceptedType, message.sessionId);
    addVouchedKey(json, message.peerPublicKey);
    return toWireText(json);
}

std::string encode(const CallRejected& message) {
    Json json = maybeSessionMessage(kCallRejectedType, message.sessionId);
    json["reason"] = orDefault(message.reason, kDefaultRejectReason);
    return toWireText(json);
}

std::string encode(const CallError& message) {
    Json json = typed(kCallErrorType);
    json["message"] = message.message;
    if (message.sessionId) {
        json["sessionId"] = *message.sessionId;
    }
    return toWireText(json);
}

std::string encode(const PeerLeft& message) {
    return toWireText(sessionMessage(kPeerLeftType, message.sessionId));
}

std::string encode(const PeerHungUp& message) {
    return toWireText(sessionMessage(kHangUpType, message.sessionId));
}

std::string_view typeName(RelayedType type) {
    for (const auto& [candidate, name] : kRelayedTypes) {
        if (candidate == type) {
            return name;
        }
    }
    return {};
}

DeskMessage decodeDeskMessage(std::string_view frame) {
    return decodeFrame<DeskMessage>(frame,
                                    [frame](const Json& object) { return deskMessage(object, frame); });
}

ServerMessage decodeServerMessage(std::string_view frame) {
    return decodeFrame<ServerMessage>(frame,
                                      [frame](const Json& object) { return serverMessage(object, frame); });
}

std::string frameType(std::string_view frame) {
    try {
        const Json object = guardedObject(frame);
        const Json* type = findMember(object, "type");
        return type != nullptr && type->is_string() ? type->get<std::string>() : std::string{};
    } catch (const MemberError&) {
        return {};
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace kelvor::protocol
