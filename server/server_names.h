#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/desk_proof.h"

namespace kelvor::signal {

// A name desks dial this server by, which their proofs must carry: a proof names the server its
// desk dialled, so that a server the desk was pointed at cannot pass the proof on to this one.
struct ServerName {
    std::string host;
    // None: the port the server listens on.
    std::optional<std::uint16_t> port;

    bool operator==(const ServerName&) const = default;
};

// Where a connection arrived: this server's own address and port, as the desk's packets reached it.
struct LocalEndpoint {
    std::string address;
    std::uint16_t port = 0;
};

// "host" or "host:port", an IPv6 address in brackets when a port follows ("[2001:db8::1]:443");
// nothing when it is not a valid name.
std::optional<ServerName> parseServerName(std::string_view text);

// True when a desk that dialled this server reached the server at local. With no names given,
// the server answers to the address the connection arrived on, the listening address, and on a
// connection that arrived at a loopback address to the loopback names (localhost and every
// loopback address), all at the port it arrived on. Hosts
// compare without regard to case, brackets or a final dot, and addresses by their value.
bool answersTo(const std::vector<ServerName>& names, const LocalEndpoint& local,
               const protocol::DialledServer& dialled);

}  // namespace kelvor::signal
