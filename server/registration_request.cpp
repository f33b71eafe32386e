#include "registration_request.h"

#include "protocol/desk_id.h"
#include "protocol/messages.h"
#include "protocol/registration_target.h"
#include "sanitized_text.h"

namespace kelvor::signal {

bool isDesktopPath(std::string_view target) {
    return protocol::isRegistrationPath(target);
}

RegistrationRequest parseRegistrationRequest(std::string_view target) {
    using Outcome = protocol::RegistrationTarget::Outcome;
    const protocol::RegistrationTarget read = protocol::readRegistrationTarget(target);
    RegistrationRequest request;
    if (read.outcome == Outcome::UnknownPath) {
        request.refusal = "Unknown path";
        return request;
    }
    if (read.outcome == Outcome::MalformedQuery) {
        request.refusal = "Malformed query";
        return request;
    }
    if (!read.deskId || read.deskId->empty()) {
        request.refusal = "deskId is required";
        return request;
    }
    if (!protocol::DeskId(*read.deskId).isValid()) {
        request.refusal = "deskId must be 1 to 32 characters of 0-9, A-Z, a-z, - and _";
        return request;
    }
    request.deskId = *read.deskId;
    request.name = read.name ? sanitizedText(*read.name, kMaxNameBytes) : std::string{};
    if (request.name.empty()) {
        request.name = protocol::kDefaultDeviceName;
    }
    request.os = read.os ? sanitizedText(*read.os, kMaxOsBytes) : std::string{};
    return request;
}

}  // namespace kelvor::signal
