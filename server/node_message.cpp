#include "node_message.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <utility>
#include <variant>

#include "node_id.h"
#include "protocol/access_kind.h"
#include "protocol/base64.h"
#include "protocol/desk_id.h"
#include "protocol/desk_proof.h"
#include "protocol/messages.h"
#include "sanitized_text.h"

namespace kelvor::signal {

namespace {

using Json = nlohmann::ordered_json;
using Type = NodeMessage::Type;

constexpr std::array<std::pair<Type, std::string_view>, 10> kTypeNames = {{
    {Type::Call, "call"},
    {Type::Ringing, "ringing"},
    {Type::Refused, "refused"},
    {Type::Accepted, "accepted"},
    {Type::Rejected, "rejected"},
    {Type::HangUp, "hangup"},
    {Type::Left, "left"},
    {Type::Relay, "relay"},
    {Type::Check, "check"},
    {Type::CloseDesk, "close-desk"},
}};

// Room for an IPv6 /64 key with some to spare; the callee's node keeps one count per source.
constexpr std::size_t kMaxSourceBytes = 64;

std::string_view typeName(Type type) {
    return std::find_if(kTypeNames.begin(), kTypeNames.end(),
                        [&](const auto& entry) { return entry.first == type; })
        ->second;
}

std::optional<Type> typeNamed(std::string_view name) {
    for (const auto& [type, typeText] : kTypeNames) {
        if (typeText == name) {
            return type;
        }
    }
    return std::nullopt;
}

bool isSessionId(std::string_view text) {
    return !text.empty() && text.size() <= protocol::kMaxIdBytes &&
           std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_';
           });
}

bool isDeskId(const std::string& text) {
    return protocol::DeskId(text).isValid();
}

// The string member; nothing when it is missing or not a string.
std::optional<std::string> member(const Json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) {
        return std::nullopt;
    }
    return found->get<std::string>();
}

// A name or a reason, cleaned as a desk's would be.
std::optional<std::string> cleanText(const Json& object, const char* key) {
    const std::optional<std::string> text = member(object, key);
    if (!text) {
        return std::nullopt;
    }
    return sanitizedText(*text, protocol::kMaxTextBytes);
}

void addKey(Json& json, const std::string& publicKey) {
    if (!publicKey.empty()) {
        json["publicKey"] = protocol::toBase64(publicKey);
    }
}

// A missing key is none (a node of an older build); one that is there must be well formed.
bool readKey(const Json& object, std::string& publicKey) {
    if (!object.contains("publicKey")) {
        return true;
    }
    const std::optional<std::string> text = member(object, "publicKey");
    std::optional<std::string> key =
        text ? protocol::fromBase64OfLength(*text, protocol::kPublicKeyBytes) : std::nullopt;
    if (!key) {
        return false;
    }
    publicKey = std::move(*key);
    return true;
}

}  // namespace

std::string encode(const NodeMessage& message) {
    Json json;
    json["type"] = typeName(message.type);
    json["from"] = message.from;
    if (message.type == Type::CloseDesk) {
        json["desk"] = message.calleeDeskId;
        return json.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
    json["sessionId"] = message.sessionId;
    switch (message.type) {
        case Type::Call:
            json["caller"] = message.callerDeskId;
            json["callerName"] = message.name;
            json["callee"] = message.calleeDeskId;
            json["protocol"] = message.protocol;
            json["source"] = message.source;
            addKey(json, message.publicKey);
            break;
        case Type::Ringing:
            json["calleeName"] = message.name;
            break;
        case Type::Refused:
        case Type::Rejected:
        case Type::Relay:
            json["text"] = message.text;
            break;
        case Type::Accepted:
            addKey(json, message.publicKey);
            break;
        case Type::HangUp:
        case Type::Left:
        case Type::Check:
        case Type::CloseDesk:
            break;
    }
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<NodeMessage> decodeNodeMessage(std::string_view payload) {
    if (payload.size() > kMaxNodeMessageBytes) {
        return std::nullopt;
    }
    // The parser keeps its own stack on the heap, and only top-level strings are read, so nesting
    // costs no more than the bounded size.
    const Json json = Json::parse(payload, nullptr, false);
    if (!json.is_object()) {
        return std::nullopt;
    }
    const std::optional<std::string> typeText = member(json, "type");
    const std::optional<Type> type = typeText ? typeNamed(*typeText) : std::nullopt;
    std::optional<std::string> from = member(json, "from");
    if (!type || !from || !isNodeId(*from)) {
        return std::nullopt;
    }
    NodeMessage message;
    message.type = *type;
    message.from = std::move(*from);
    if (*type == Type::CloseDesk) {
        std::optional<std::string> desk = member(json, "desk");
        if (!desk || !isDeskId(*desk)) {
            return std::nullopt;
        }
        message.calleeDeskId = std::move(*desk);
        return message;
    }
    std::optional<std::string> sessionId = member(json, "sessionId");
    if (!sessionId || !isSessionId(*sessionId)) {
        return std::nullopt;
    }
    message.sessionId = std::move(*sessionId);
    switch (*type) {
        case Type::Call: {
            std::optional<std::string> caller = member(json, "caller");
            std::optional<std::string> callee = member(json, "callee");
            std::optional<std::string> name = cleanText(json, "callerName");
            std::optional<std::string> protocol = member(json, "protocol");
            std::optional<std::string> source = member(json, "source");
            if (!caller || !isDeskId(*caller) || !callee || !isDeskId(*callee) || !name || !protocol ||
                !protocol::accessKindFromWire(*protocol) || !source || source->empty() ||
                source->size() > kMaxSourceBytes || !readKey(json, message.publicKey)) {
                return std::nullopt;
            }
            message.callerDeskId = std::move(*caller);
            message.calleeDeskId = std::move(*callee);
            message.protocol = std::move(*protocol);
            message.source = std::move(*source);
            message.name = std::move(*name);
            break;
        }
        case Type::Ringing:
        case Type::Refused:
        case Type::Rejected: {
            std::optional<std::string> text = cleanText(json, *type == Type::Ringing ? "calleeName" : "text");
            if (!text) {
                return std::nullopt;
            }
            (*type == Type::Ringing ? message.name : message.text) = std::move(*text);
            break;
        }
        case Type::Relay: {
            std::optional<std::string> text = member(json, "text");
            if (!text) {
                return std::nullopt;
            }
            // Only what a party could have sent itself: a relayed message of this very session.
            const protocol::DeskMessage relayed = protocol::decodeDeskMessage(*text);
            const auto* inner = std::get_if<protocol::Relayed>(&relayed);
            if (inner == nullptr || inner->sessionId != message.sessionId) {
                return std::nullopt;
            }
            message.text = std::move(*text);
            break;
        }
        case Type::Accepted:
            if (!readKey(json, message.publicKey)) {
                return std::nullopt;
            }
            break;
        case Type::HangUp:
        case Type::Left:
        case Type::Check:
        case Type::CloseDesk:
            break;
    }
    return message;
}

}  // namespace kelvor::signal
