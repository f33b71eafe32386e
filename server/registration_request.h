#pragma once

#include <string>
#include <string_view>

namespace kelvor::signal {

// What a desk asks for in the address of its WebSocket: /desktop?deskId=...&name=...&os=...
struct RegistrationRequest {
    std::string deskId;
    std::string name;
    std::string os;
    // Empty when the desk may register; otherwise the reason sent in the close frame.
    std::string refusal;
};

inline constexpr std::size_t kMaxNameBytes = 128;
inline constexpr std::size_t kMaxOsBytes = 32;

// True when the request target's path is the registration endpoint, whatever its query.
bool isDesktopPath(std::string_view target);
RegistrationRequest parseRegistrationRequest(std::string_view target);

}  // namespace kelvor::signal
