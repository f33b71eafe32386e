#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kelvor::signal {

// What a load balancer says about the connection it relays, in the PROXY header it sends first:
// version 2 (binary) or version 1 (a text line).
struct ProxyHeader {
    // The desk's address and port, and the balancer's address and port that the desk dialled; none
    // for a LOCAL command (the balancer's own health check) or an UNKNOWN line.
    std::optional<boost::asio::ip::tcp::endpoint> source;
    std::optional<boost::asio::ip::tcp::endpoint> destination;
};

// A balancer sends its header at once; a connection from one that has not within this is dropped.
inline constexpr std::chrono::milliseconds kProxyHeaderTimeout{2000};
// Far more than a header with the usual TLVs takes; a balancer that sends more is refused.
inline constexpr std::size_t kMaxProxyHeaderBytes = 1024;
// A version 1 line, its CRLF included, is never longer.
inline constexpr std::size_t kMaxProxyLineBytes = 107;

struct ProxyHeaderRead {
    enum class Outcome { Incomplete, Complete, Refused };
    Outcome outcome = Outcome::Incomplete;
    // Incomplete: the bytes to have in all before asking again, never past the header's end, so
    // that nothing of what follows it is read.
    std::size_t needed = 0;
    // Complete: the header, which is all of the bytes given.
    ProxyHeader header;
    // Refused: why, for the log.
    std::string reason;
};

// Reads a header from the bytes received so far. Addresses are taken only for TCP over IPv4 or
// IPv6; TLVs are skipped.
ProxyHeaderRead readProxyHeader(std::string_view received);

}  // namespace kelvor::signal
