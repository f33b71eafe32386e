#pragma once

#include <QString>

#include <optional>

namespace kelvor {

struct ParsedIceServerUrl;

// A STUN or TURN server as a person writes it in Settings: stun://HOST:PORT, or
// turn://HOST:PORT with an optional ?transport=udp or ?transport=tcp. HOST is a DNS name, an IPv4
// address or an IPv6 address in brackets. Nothing else is taken: no other scheme (the TLS forms
// included), no user name in the address, no path, no other option.
struct IceServerUrl {
    enum class Scheme { Stun, Turn };
    enum class Transport { Udp, Tcp };

    static constexpr int kMaxLength = 300;
    static constexpr int kLowestPort = 1;
    static constexpr int kHighestPort = 65535;

    Scheme scheme = Scheme::Stun;
    // As written, IPv6 in its brackets.
    QString host;
    int port = 0;
    Transport transport = Transport::Udp;

    // The text trimmed, read as a server of `scheme`.
    static ParsedIceServerUrl parse(const QString& text, Scheme scheme);

    // The address as the media library takes it. A TURN server carries its credentials in it,
    // percent-encoded, so the result is as secret as the password: never log it.
    QString mediaUri(const QString& user = {}, const QString& password = {}) const;
};

struct ParsedIceServerUrl {
    std::optional<IceServerUrl> url;
    // What to correct, naming the field; empty when taken.
    QString refusal;
};

}  // namespace kelvor
