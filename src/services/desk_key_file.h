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
    // Path of the key file; creates its folder (failures ignored).
    static QString path();

    // The key in the file. A missing one is made and saved; a file that holds no key, or cannot be
    // read, is renamed to desk.key.corrupt-<UTC yyyyMMddTHHmmss> and replaced by a new key. A key
    // that cannot be saved still holds for the caller. Nullopt only when no key could be made.
    // Every file set aside and every failed write is reported to log.
    static std::optional<protocol::DeskKey> load(const std::function<void(const QString&)>& log);
};

}  // namespace kelvor
