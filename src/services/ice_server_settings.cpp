#include "services/ice_server_settings.h"

#include "services/device_identity.h"
#include "services/private_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <nlohmann/json.hpp>

namespace kelvor {

namespace {

const QString kFileName = QStringLiteral("ice-servers.json");
const QString kPasswordFileName = QStringLiteral("turn.password");
// Both files are far smaller; anything past this is not read into memory.
constexpr qint64 kMaxFileBytes = 8 * 1024;

QByteArray readSmallFile(const QString& path) {
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray bytes = file.read(kMaxFileBytes + 1);
    return bytes.size() > kMaxFileBytes ? QByteArray() : bytes;
}

QString fileBeside(const QString& name) {
    return QDir::toNativeSeparators(QFileInfo(DeviceIdentity::getConfigFile()).dir().filePath(name));
}

bool hasControlCharacter(const QString& text) {
    for (const QChar character : text) {
        if (character.category() == QChar::Other_Control) {
            return true;
        }
    }
    return false;
}

std::optional<QString> credentialRefusal(const QString& text, const QString& label) {
    if (text.isEmpty()) {
        return QStringLiteral("Enter the %1 for the TURN server.").arg(label);
    }
    if (text.size() > IceServerSettings::kMaxCredentialLength) {
        return QStringLiteral("The TURN %1 may have at most %2 characters.")
            .arg(label)
            .arg(IceServerSettings::kMaxCredentialLength);
    }
    if (hasControlCharacter(text)) {
        return QStringLiteral("The TURN %1 may not hold control characters.").arg(label);
    }
    return std::nullopt;
}

}  // namespace

QString IceServerSettings::path() {
    return fileBeside(kFileName);
}

QString IceServerSettings::passwordPath() {
    return fileBeside(kPasswordFileName);
}

IceServerSettings IceServerSettings::load() {
    IceServerSettings settings;
    const QByteArray bytes = readSmallFile(path());
    const nlohmann::json json = nlohmann::json::parse(bytes.cbegin(), bytes.cend(), nullptr, false);
    if (!json.is_object()) {
        return settings;
    }
    const auto text = [&json](const char* key) {
        const auto found = json.find(key);
        return found != json.end() && found->is_string() ? QString::fromStdString(found->get<std::string>())
                                                         : QString();
    };
    settings.stunServer = text("stunServer");
    settings.turnServer = text("turnServer");
    settings.turnUser = text("turnUser");
    if (!settings.turnServer.isEmpty()) {
        settings.turnPassword = QString::fromUtf8(readSmallFile(passwordPath()));
    }
    if (!IceServerUrl::parse(settings.stunServer, IceServerUrl::Scheme::Stun).url) {
        settings.stunServer.clear();
    }
    if (!IceServerUrl::parse(settings.turnServer, IceServerUrl::Scheme::Turn).url) {
        settings.turnServer.clear();
        settings.turnUser.clear();
        settings.turnPassword.clear();
    }
    return settings;
}

bool IceServerSettings::save() const {
    nlohmann::ordered_json json;
    json["stunServer"] = stunServer.toStdString();
    json["turnServer"] = turnServer.toStdString();
    json["turnUser"] = turnUser.toStdString();
    const std::string text = json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    QSaveFile file(path());
    bool saved = file.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    if (saved &&
        file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size())) {
        file.cancelWriting();
    }
    saved = saved && file.commit();
    if (turnPassword.isEmpty()) {
        return saved && (!QFileInfo::exists(passwordPath()) || QFile::remove(passwordPath()));
    }
    return writePrivateFile(passwordPath(), turnPassword.toUtf8()) && saved;
}

std::optional<QString> IceServerSettings::refusal() const {
    if (!stunServer.trimmed().isEmpty()) {
        if (const auto parsed = IceServerUrl::parse(stunServer, IceServerUrl::Scheme::Stun); !parsed.url) {
            return parsed.refusal;
        }
    }
    if (turnServer.trimmed().isEmpty()) {
        return std::nullopt;
    }
    if (const auto parsed = IceServerUrl::parse(turnServer, IceServerUrl::Scheme::Turn); !parsed.url) {
        return parsed.refusal;
    }
    if (auto refused = credentialRefusal(turnUser, QStringLiteral("user name"))) {
        return refused;
    }
    return credentialRefusal(turnPassword, QStringLiteral("password"));
}

QString IceServerSettings::stunMediaUri() const {
    const auto parsed = IceServerUrl::parse(stunServer, IceServerUrl::Scheme::Stun);
    return parsed.url ? parsed.url->mediaUri() : QString();
}

QString IceServerSettings::turnMediaUri() const {
    const auto parsed = IceServerUrl::parse(turnServer, IceServerUrl::Scheme::Turn);
    return parsed.url && !turnUser.isEmpty() && !turnPassword.isEmpty()
               ? parsed.url->mediaUri(turnUser, turnPassword)
               : QString();
}

}  // namespace kelvor
