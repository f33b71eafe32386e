#pragma once

#include <QString>

#include <functional>
#include <string>

namespace kelvor {

// The Desk IDs this desk has registered, each with the server that took it and the public key
// that proved it, kept in registrations.json beside desk.key and written like it. A server that
// once took this key's proof for an ID has bound the ID to the key, so its later word that another
// device owns that ID is not believed.
class DeskRegistrations {
public:
    enum class Lookup { Registered, NotRegistered, Unreadable };
    // The oldest entries go beyond this many: a desk meets few servers.
    static constexpr int kMaxEntries = 64;

    // Path of the file; creates its folder (failures ignored).
    static QString path();
    // A server as the desk dials it: the host in lower case, a colon and the port.
    static QString serverName(const QString& host, int port);

    // Whether the file holds this registration. A file that cannot be read says nothing either
    // way; one that holds no list counts as empty.
    static Lookup find(const QString& server, const QString& deskId, const std::string& publicKey,
                       const std::function<void(const QString&)>& log);
    // Adds the registration unless it is there; false when the file could not be read or written.
    static bool add(const QString& server, const QString& deskId, const std::string& publicKey,
                    const std::function<void(const QString&)>& log);
};

}  // namespace kelvor
