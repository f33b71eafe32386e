#pragma once

#include "protocol/desk_id.h"

#include <optional>
#include <string>
#include <string_view>

namespace kelvor::protocol {

// URI-component encoding: letters, digits and - _ . ! ~ * ' ( ) stay, every other byte of the
// UTF-8 text becomes %XX with upper-case hex digits.
std::string percentEncode(std::string_view text);

// The path and query a desk opens its WebSocket with, e.g.
// "/desktop?deskId=824631908&name=Office-PC&os=windows". The Desk ID goes compact and is encoded
// like the name: one read from a file is not validated and must not be able to add query keys.
std::string registrationTarget(const DeskId& deskId, std::string_view name, std::string_view os);

// True when the target's path is the registration endpoint, whatever its query.
bool isRegistrationPath(std::string_view target);

// A target as the server reads it: the values percent-decoded ("+" stays itself), the first
// occurrence of a key winning so that a value appended later cannot override it, unknown keys
// ignored. Judging the values is the reader's business.
struct RegistrationTarget {
    enum class Outcome { Read, UnknownPath, MalformedQuery };
    Outcome outcome = Outcome::Read;
    std::optional<std::string> deskId;
    std::optional<std::string> name;
    std::optional<std::string> os;
};
RegistrationTarget readRegistrationTarget(std::string_view target);

}  // namespace kelvor::protocol
