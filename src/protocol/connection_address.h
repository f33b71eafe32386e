#pragma once

#include <string>
#include <string_view>

namespace kelvor::protocol {

// The Desk ID as it travels: every space removed ("824 631 908" -> "824631908").
std::string compactDeskId(std::string_view deskId);

// URI-component encoding: letters, digits and - _ . ! ~ * ' ( ) stay, every other byte of the
// UTF-8 text becomes %XX with upper-case hex digits.
std::string percentEncode(std::string_view text);

// True for "localhost" and for IPv4 literals in 127., 10. or 192.: only those are dialled in clear
// text. A host name such as "10.example.net" is not local.
bool isLocalHost(std::string_view host);

// The WebSocket address that registers a desk, e.g.
// "ws://127.0.0.1:4001/desktop?deskId=824631908&name=Office-PC&os=windows".
// The Desk ID is encoded like the name: one read from a file is not validated and must not be
// able to add query keys.
std::string connectionAddress(std::string_view host, int port, std::string_view deskId,
                              std::string_view deviceName);

}  // namespace kelvor::protocol
