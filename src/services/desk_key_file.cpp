#include "services/desk_key_file.h"

#include "services/device_identity.h"
#include "services/private_file.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

#include <string>

namespace kelvor {

namespace {

const QString kFileName = QStringLiteral("desk.key");
// A key file is some hundred bytes; anything past this is not one, and is not read into memory.
constexpr qint64 kMaxFileBytes = 16 * 1024;

enum class ReadResult { Missing, Read, NotAKey, Unreadable };

struct ReadKey {
    ReadResult result = ReadResult::Missing;
    std::optional<protocol::DeskKey> key;
    // Why the file could not be read.
    QString problem;
};

// Takes a key file others may read back to owner only, through the open file, so the file
// repaired is the one read.
void repairPermissions(QFile& file, const std::function<void(const QString&)>& log) {
#ifdef Q_OS_UNIX
    struct stat status {};
    if (::fstat(file.handle(), &status) != 0 || (status.st_mode & (S_IRWXG | S_IRWXO)) == 0) {
        return;
    }
    if (::fchmod(file.handle(), S_IRUSR | S_IWUSR) == 0) {
        log(QStringLiteral("[Signal] Desk key file %1 was open to other users; made it owner-only")
                .arg(file.fileName()));
    } else {
        log(QStringLiteral("[Signal] Desk key file %1 is open to other users and could not be made "
                           "owner-only")
                .arg(file.fileName()));
    }
#else
    Q_UNUSED(file)
    Q_UNUSED(log)
#endif
}

ReadKey readKey(const QString& path, const std::function<void(const QString&)>& log) {
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink()) {
        return {};
    }
    // A folder, a pipe or a link to nothing is no key file, but neither is it one that was read:
    // it may stand for a key out of reach for now. A pipe is not even opened, which could block.
    if (!info.isFile()) {
        return {ReadResult::Unreadable, std::nullopt, QStringLiteral("not a file")};
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {ReadResult::Unreadable, std::nullopt, file.errorString()};
    }
    const QByteArray bytes = file.read(kMaxFileBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        return {ReadResult::Unreadable, std::nullopt, file.errorString()};
    }
    if (bytes.size() > kMaxFileBytes) {
        return {ReadResult::NotAKey, std::nullopt, {}};
    }
    std::optional<protocol::DeskKey> key = protocol::DeskKey::fromPem(bytes.toStdString());
    if (!key) {
        return {ReadResult::NotAKey, std::nullopt, {}};
    }
    repairPermissions(file, log);
    return {ReadResult::Read, std::move(key), {}};
}

bool writeKey(const QString& path, const protocol::DeskKey& key) {
    const std::string pem = key.toPem();
    return !pem.empty() && writePrivateFile(path, QByteArray::fromStdString(pem));
}

}  // namespace

QString DeskKeyFile::path() {
    return QDir::toNativeSeparators(QFileInfo(DeviceIdentity::getConfigFile()).dir().filePath(kFileName));
}

DeskKeyFile::Loaded DeskKeyFile::load(const std::function<void(const QString&)>& log) {
    const QString file = path();
    ReadKey read = readKey(file, log);
    switch (read.result) {
        case ReadResult::Read:
            return {std::move(read.key), true};
        case ReadResult::Unreadable:
            log(QStringLiteral("[Signal] Desk key file %1 could not be read (%2); left as it is")
                    .arg(file, read.problem));
            return {};
        case ReadResult::Missing:
        case ReadResult::NotAKey:
            break;
    }
    std::optional<protocol::DeskKey> key = protocol::DeskKey::generate();
    if (!key) {
        log(QStringLiteral("[Signal] No desk key could be made"));
        return {};
    }
    if (read.result == ReadResult::NotAKey) {
        // Kept rather than deleted: it may be the only copy of the key that owns this Desk ID.
        const QString aside = file + QStringLiteral(".corrupt-") +
                              QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss"));
        if (!QFile::rename(file, aside)) {
            log(QStringLiteral("[Signal] Desk key file %1 holds no usable key and could not be set aside; "
                               "a new key holds for this run only")
                    .arg(file));
            return {std::move(key), false};
        }
        log(QStringLiteral("[Signal] Desk key file held no usable key; set aside as %1 and a new key made")
                .arg(aside));
    }
    if (!writeKey(file, *key)) {
        log(QStringLiteral("[Signal] Could not write the desk key to %1; it holds for this run only")
                .arg(file));
        return {std::move(key), false};
    }
    return {std::move(key), true};
}

}  // namespace kelvor
