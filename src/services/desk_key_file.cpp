#include "services/desk_key_file.h"

#include "services/device_identity.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <string>

namespace kelvor {

namespace {

const QString kFileName = QStringLiteral("desk.key");
// A key file is some hundred bytes; anything past this is not one, and is not read into memory.
constexpr qint64 kMaxFileBytes = 16 * 1024;

enum class ReadResult { Missing, Read, Unusable };

ReadResult readKey(const QString& path, std::optional<protocol::DeskKey>& key) {
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink()) {
        return ReadResult::Missing;
    }
    QFile file(path);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
        return ReadResult::Unusable;
    }
    const QByteArray bytes = file.read(kMaxFileBytes + 1);
    if (bytes.size() > kMaxFileBytes) {
        return ReadResult::Unusable;
    }
    key = protocol::DeskKey::fromPem(bytes.toStdString());
    return key ? ReadResult::Read : ReadResult::Unusable;
}

bool writeKey(const QString& path, const protocol::DeskKey& key) {
    const std::string pem = key.toPem();
    if (pem.empty()) {
        return false;
    }
    // Written aside and renamed into place, so an interrupted write never leaves half a key.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        return false;
    }
    // Owner only before a byte is written. On Windows these bits only set the read-only flag; the
    // profile folder's ACL, which already keeps other users out, is what guards the key there.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(pem.data(), static_cast<qint64>(pem.size())) != static_cast<qint64>(pem.size())) {
        file.cancelWriting();
    }
    return file.commit();
}

}  // namespace

QString DeskKeyFile::path() {
    return QDir::toNativeSeparators(QFileInfo(DeviceIdentity::getConfigFile()).dir().filePath(kFileName));
}

std::optional<protocol::DeskKey> DeskKeyFile::load(const std::function<void(const QString&)>& log) {
    const QString file = path();
    std::optional<protocol::DeskKey> key;
    const ReadResult read = readKey(file, key);
    if (read == ReadResult::Read) {
        return key;
    }
    key = protocol::DeskKey::generate();
    if (!key) {
        log(QStringLiteral("[Signal] No desk key could be made"));
        return std::nullopt;
    }
    if (read == ReadResult::Unusable) {
        // Kept rather than deleted: it may be the only copy of the key that owns this Desk ID.
        const QString aside = file + QStringLiteral(".corrupt-") +
                              QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss"));
        if (!QFile::rename(file, aside)) {
            log(QStringLiteral("[Signal] Desk key file %1 holds no usable key and could not be set aside; "
                               "a new key holds for this run only")
                    .arg(file));
            return key;
        }
        log(QStringLiteral("[Signal] Desk key file held no usable key; set aside as %1 and a new key made")
                .arg(aside));
    }
    if (!writeKey(file, *key)) {
        log(QStringLiteral("[Signal] Could not write the desk key to %1; it holds for this run only")
                .arg(file));
    }
    return key;
}

}  // namespace kelvor
