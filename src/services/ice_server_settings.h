#pragma once

#include "services/ice_server_url.h"

#include <QString>

#include <optional>

namespace kelvor {

// The STUN and TURN servers a live session may use besides the desks' own addresses; all empty by
// default. The servers and the TURN user are kept in ice-servers.json beside the identity file;
// the TURN password alone in turn.password, readable by its owner only, and never in the plain
// file.
struct IceServerSettings {
    static constexpr int kMaxCredentialLength = 256;

    QString stunServer;
    QString turnServer;
    QString turnUser;
    QString turnPassword;

    // What the files hold; a missing, unreadable or hand-broken file gives empty values, and a
    // server that does not parse is left out (with its user and password, for TURN).
    static IceServerSettings load();
    // Writes both files; a TURN password that is empty removes its file. False when either could
    // not be written.
    bool save() const;
    static QString path();
    static QString passwordPath();

    // What to correct before saving, naming the field; none when all will do. An empty server is
    // none; a TURN server needs its user and password.
    std::optional<QString> refusal() const;

    // The addresses as the media library takes them; empty when none is set or it does not parse.
    QString stunMediaUri() const;
    QString turnMediaUri() const;
};

}  // namespace kelvor
