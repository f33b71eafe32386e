/*
 * Turns one server frame into a typed message in two passes over the same text. The first pass
 * builds nothing and only checks syntax and depth; the second builds the document, and the value
 * of "type" then picks which members are read. Helpers deeper down report a bad member by
 * throwing, and the entry point turns that, like a library exception, into a DecodeError. No state
 * outlives a call.
 */
#include "protocol/message_decoder.h"

#include <exception>
#include <optional>
#include <string>

namespace kelvor::protocol {

namespace {

using Json = nlohmann::ordered_json;

// First pass over the text: checks syntax and nesting without building anything.
class NestingCheck : public nlohmann::json_sax<Json> {
public:
    // Empty until a callback has stopped the parse; the caller then supplies a general text.
    const std::optional<std::string>& error() const { return m_error; }

    // Returning true lets the parser go on. Scalars and keys leave the depth alone, so only the
    // object and array callbacks count.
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
    // Objects and arrays share one counter. The 64th open level passes; the 65th stores the error
    // and returns false, which stops the parse at once.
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

// Not derived from std::exception, so it needs its own catch clause.
struct MemberError {
    std::string description;
};

// The pointer leads into the document and is good only as long as that lives. Null means absent; a
// JSON null gives a pointer.
const Json* findMember(const Json& object, const char* key) {
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// A JSON null counts as missing, while an empty string is accepted as it is.
std::string requiredString(const Json& object, const char* key) {
    const Json* value = findMember(object, key);
    if (value == nullptr || value->is_null()) {
        throw MemberError{std::string("missing required member \"") + key + "\""};
    }
    if (!value->is_string()) {
        throw MemberError{std::string("member \"") + key + "\" is not a string"};
    }
    return value->get<std::string>();
}

// The fallback stands in for an absent or null member only: an empty string stays empty, and a
// number is an error.
std::string optionalString(const Json& object, const char* key, const char* fallback) {
    const Json* value = findMember(object, key);
    if (value == nullptr || value->is_null()) {
        return fallback;
    }
    if (!value->is_string()) {
        throw MemberError{std::string("member \"") + key + "\" is not a string"};
    }
    return value->get<std::string>();
}

// Accepts every kind of value: 7 and "7" both give 7, and an absent member reads like a JSON null.
std::string textForm(const Json& object, const char* key) {
    const Json* value = findMember(object, key);
    if (value == nullptr) {
        return "null";
    }
    return value->is_string() ? value->get<std::string>() : value->dump();
}

DecodedMessage decodeObject(const Json& object) {
    const Json* typeMember = findMember(object, "type");
    if (typeMember == nullptr || typeMember->is_null()) {
        return Ignored{};
    }
    if (!typeMember->is_string()) {
        return DecodeError{"member \"type\" is not a string"};
    }
    const std::string& type = typeMember->get_ref<const std::string&>();
    if (type == "registered") {
        return Registered{textForm(object, "deskId"), textForm(object, "totalOnline")};
    }
    if (type == "incoming-call") {
        // Braced initialisers run left to right, so when both required members are missing the
        // error names sessionId.
        return IncomingCall{requiredString(object, "sessionId"), requiredString(object, "callerDeskId"),
                            optionalString(object, "callerName", "Remote Device"),
                            optionalString(object, "protocol", "Remote Desktop")};
    }
    if (type == "calling") {
        return CallingStatus{requiredString(object, "sessionId"), requiredString(object, "targetDeskId"),
                             optionalString(object, "targetName", "Remote Device")};
    }
    if (type == "call-accepted") {
        // The whole object is handed on; none of its members is checked here.
        return CallAccepted{object};
    }
    if (type == "call-rejected") {
        return CallRejected{optionalString(object, "reason", "Declined by remote user")};
    }
    if (type == "call-error") {
        return CallError{optionalString(object, "message", "Call error occurred")};
    }
    // Both types give the same result, so the receiver cannot tell them apart; a missing session
    // id becomes empty.
    if (type == "peer-left" || type == "hangup") {
        return CallEnded{optionalString(object, "sessionId", "")};
    }
    // "offer", "answer", "candidate", "input", "ready" and anything unknown.
    return Ignored{};
}

}  // namespace

DecodedMessage decodeServerMessage(std::string_view text) {
    try {
        NestingCheck check;
        if (!Json::sax_parse(text, &check)) {
            return DecodeError{check.error().value_or("malformed JSON")};
        }
        // Parsed again only now that the depth is known to be bounded.
        const Json document = Json::parse(text);
        // Without this check an array or a number would have no "type" to find and would pass as
        // Ignored.
        if (!document.is_object()) {
            return DecodeError{"top level is not an object"};
        }
        return decodeObject(document);
    } catch (const MemberError& error) {
        return DecodeError{error.description};
    } catch (const std::exception& error) {
        return DecodeError{error.what()};
    }
}

}  // namespace kelvor::protocol
