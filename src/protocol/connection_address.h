#pragma once

#include "protocol/registration_target.h"

#include <string>
#include <string_view>

namespace kelvor::protocol {

// True for "localhost" and for IPv4 literals in 127., 10. or 192.168.: only those are dialled in clear
// text. A host name such as "10.example.net" is not local.
bool isLocalHost(std::string_view host);

// The WebSocket address that registers a desk, e.g.
// "ws://127.0.0.1:4001/desktop?deskId=824631908&name=Office-PC&os=windows".
std::string connectionAddress(std::string_view host, int port, const DeskId& deskId,
                              std::string_view deviceName);

}  // namespace kelvor::protocol
