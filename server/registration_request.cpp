#include "registration_request.h"

#include "protocol/desk_id.h"
#include "protocol/messages.h"
#include "protocol/refusals.h"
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
        request.refusal = protocol::kUnknownPath;
        return request;
    }
    if (read.outcome == Outcome::MalformedQuery) {
        request.refusal = protocol::kMalformedQuery;
        return request;
    }
    if (!read.deskId || read.deskId->empty()) {
        request.refusal = protocol::kDeskIdRequired;
        return request;
    }
    if (!protocol::DeskId(*read.deskId).isDrawnForm()) {
        request.refusal = protocol::kInvalidDeskId;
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
