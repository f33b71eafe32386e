#pragma once

#include "protocol/desk_proof.h"

#include <QString>

#include <functional>
#include <optional>

namespace kelvor {

// This desk's Ed25519 key, which proves to the server that its Desk ID is this desk's. Kept as
// unencrypted PKCS#8 PEM in desk.key beside the identity file, readable by its owner only.
class DeskKeyFile {
public:
    struct Loaded {
        // None when the file is there but could not be read (try again later), or no key could be
        // made.
        std::optional<protocol::DeskKey> key;
        // Whether the key is the one in the file. A key that could not be saved is lost at exit,
        // and with it whatever the server binds to it.
        bool saved = false;
    };

    // Path of the key file; creates its folder (failures ignored).
    static QString path();

    // The key in the file. A missing one is made and saved. A file that was read and holds no key
    // is renamed to desk.key.corrupt-<UTC yyyyMMddTHHmmss> and replaced by a new key; one that
    // cannot be read (refused, held, not a file, an I/O error) is left as it is and gives no key.
    // A key file others may read is made owner-only. Every file set aside or repaired, every
    // failed read and every failed write is reported to log.
    static Loaded load(const std::function<void(const QString&)>& log);
};

}  // namespace kelvor
