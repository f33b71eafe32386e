/*
 * Keeps a JSON list of which desk id and public key were registered at which server, beside the
 * identity file. Both find() and add() read the whole file afresh and compare entries built by
 * entryOf(), so nothing is cached between calls. An unreadable file is kept apart from an empty
 * one throughout: find() reports it as such and add() refuses to write over it.
 */
#include "services/desk_registrations.h"

#include "protocol/base64.h"
#include "services/device_identity.h"
#include "services/private_file.h"
#include "services/protocol_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>

#include <nlohmann/json.hpp>
#include <optional>

namespace kelvor {

namespace {

const QString kFileName = QStringLiteral("registrations.json");
// kMaxEntries entries take some 8 KB; anything far past that is not this file.
constexpr qint64 kMaxFileBytes = 64 * 1024;

struct Entry {
    std::string server;
    std::string deskId;
    std::string publicKey;  // base64

    // All three fields must match, so the same desk id with a new key, or at another server, is a
    // separate entry.
    friend bool operator==(const Entry&, const Entry&) = default;
};

// Lookups and additions both build their entry here, so a desk id is compared in its compact form
// however it was written. The key becomes base64 because its raw bytes need not be valid text for
// JSON. The server is taken as given and should come from serverName().
Entry entryOf(const QString& server, const QString& deskId, const std::string& publicKey) {
    return {server.toStdString(), compactDeskId(deskId).toStdString(), protocol::toBase64(publicKey)};
}

// The entries in the file: none when it is missing or holds no list, nullopt when it cannot be
// read.
std::optional<QList<Entry>> readEntries(const QString& path, const std::function<void(const QString&)>& log) {
    const QFileInfo info(path);
    // A link to nothing doesn't exist by exists() but is still a link; it goes on to the isFile()
    // test and counts as unreadable, not as missing.
    if (!info.exists() && !info.isSymLink()) {
        return QList<Entry>{};
    }
    QFile file(path);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    // One byte past the limit tells a file of exactly 65536 bytes, which is parsed, from a longer
    // one, which is not.
    const QByteArray bytes = file.read(kMaxFileBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        return std::nullopt;
    }
    // With exceptions off, bad JSON gives a discarded value; that and the null of an oversized
    // file both fail is_object() below and end as an empty list.
    const nlohmann::json json = bytes.size() > kMaxFileBytes
                                    ? nlohmann::json()
                                    : nlohmann::json::parse(bytes.cbegin(), bytes.cend(), nullptr, false);
    const auto list = json.is_object() ? json.find("registrations") : json.end();
    if (list == json.end() || !list->is_array()) {
        log(QStringLiteral("[Signal] Registrations file %1 holds no list of registrations; taken as empty")
                .arg(path));
        return QList<Entry>{};
    }
    QList<Entry> entries;
    for (const nlohmann::json& item : *list) {
        const auto text = [&item](const char* key) -> std::optional<std::string> {
            const auto found = item.is_object() ? item.find(key) : item.end();
            return found != item.end() && found->is_string() ? std::optional(found->get<std::string>())
                                                             : std::nullopt;
        };
        const auto server = text("server");
        const auto deskId = text("deskId");
        const auto publicKey = text("publicKey");
        // An item lacking any of the three strings is passed over, and is gone from the file once
        // add() next writes it.
        if (server && deskId && publicKey) {
            entries.append({*server, *deskId, *publicKey});
        }
    }
    return entries;
}

bool writeEntries(const QString& path, const QList<Entry>& entries) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const Entry& entry : entries) {
        nlohmann::ordered_json item;
        item["server"] = entry.server;
        item["deskId"] = entry.deskId;
        item["publicKey"] = entry.publicKey;
        list.push_back(std::move(item));
    }
    nlohmann::ordered_json json;
    json["registrations"] = std::move(list);
    // The replace handler puts a substitute character for invalid UTF-8, where the default one
    // would throw.
    return writePrivateFile(
        path, QByteArray::fromStdString(json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
}

}  // namespace

QString DeskRegistrations::path() {
    return QDir::toNativeSeparators(QFileInfo(DeviceIdentity::getConfigFile()).dir().filePath(kFileName));
}

// Lower case makes one server of differently typed hosts: "Example.COM" with port 443 gives
// "example.com:443".
QString DeskRegistrations::serverName(const QString& host, int port) {
    return host.toLower() + QLatin1Char(':') + QString::number(port);
}

DeskRegistrations::Lookup DeskRegistrations::find(const QString& server, const QString& deskId,
                                                  const std::string& publicKey,
                                                  const std::function<void(const QString&)>& log) {
    const std::optional<QList<Entry>> entries = readEntries(path(), log);
    if (!entries) {
        return Lookup::Unreadable;
    }
    return entries->contains(entryOf(server, deskId, publicKey)) ? Lookup::Registered : Lookup::NotRegistered;
}

bool DeskRegistrations::add(const QString& server, const QString& deskId, const std::string& publicKey,
                            const std::function<void(const QString&)>& log) {
    const QString file = path();
    std::optional<QList<Entry>> entries = readEntries(file, log);
    if (!entries) {
        // Written over, the entries it may hold would be lost for good.
        log(QStringLiteral("[Signal] Registrations file %1 could not be read; this registration is not "
                           "recorded")
                .arg(file));
        return false;
    }
    const Entry entry = entryOf(server, deskId, publicKey);
    // A known entry keeps its place and the file isn't rewritten, so the list stays in the order
    // of first registration.
    if (entries->contains(entry)) {
        return true;
    }
    entries->append(entry);
    if (entries->size() > kMaxEntries) {
        // Drops from the front, the longest recorded first: a file already two over the limit is
        // three over after the append and loses three, never the new one.
        entries->remove(0, entries->size() - kMaxEntries);
    }
    if (!writeEntries(file, *entries)) {
        log(QStringLiteral("[Signal] Could not record the registration in %1").arg(file));
        return false;
    }
    return true;
}

}  // namespace kelvor
