#include "services/device_identity.h"

#include "protocol/desk_id.h"
#include "services/host_name.h"
#include "services/private_file.h"
#include "services/protocol_text.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSaveFile>

#include <cstdint>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>

namespace kelvor {

namespace {

const QString kFolderName = QStringLiteral("Kelvor");
const QString kFileName = QStringLiteral("identity.json");

// A top-level member of the identity file as far as load cares: null, a string, an integer that
// fits, or anything else (which makes reading that member an error).
struct OtherType {};
using MemberValue = std::variant<std::nullptr_t, std::string, std::int64_t, OtherType>;

// Streams the file and keeps only the scalar members of the top-level object. Streaming rather
// than building a document keeps memory flat for a huge or deeply nested file.
class TopLevelMembers : public nlohmann::json_sax<nlohmann::json> {
public:
    std::map<std::string, MemberValue> members;
    bool topIsObject = false;

    bool null() override { return value(nullptr); }
    bool boolean(bool) override { return value(OtherType{}); }
    bool number_integer(number_integer_t number) override { return value(std::int64_t{number}); }
    bool number_unsigned(number_unsigned_t number) override {
        if (number > static_cast<number_unsigned_t>(std::numeric_limits<std::int64_t>::max())) {
            return value(OtherType{});
        }
        return value(static_cast<std::int64_t>(number));
    }
    bool number_float(number_float_t, const string_t&) override { return value(OtherType{}); }
    bool string(string_t& text) override { return value(std::move(text)); }
    bool binary(binary_t&) override { return value(OtherType{}); }
    bool key(string_t& name) override {
        if (m_depth == 1) {
            m_key = std::move(name);
        }
        return true;
    }
    bool start_object(std::size_t) override {
        if (m_depth == 0) {
            topIsObject = true;
        } else {
            value(OtherType{});
        }
        ++m_depth;
        return true;
    }
    bool end_object() override {
        --m_depth;
        return true;
    }
    bool start_array(std::size_t) override {
        if (m_depth == 0) {
            return false;  // the top level must be an object
        }
        value(OtherType{});
        ++m_depth;
        return true;
    }
    bool end_array() override {
        --m_depth;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    bool value(MemberValue member) {
        if (m_depth == 1) {
            members[m_key] = std::move(member);
        }
        return m_depth > 0;  // a bare scalar at the top level is not an object
    }

    std::size_t m_depth = 0;
    std::string m_key;
};

// Reads one text member: nullopt when present with another type (an error that ends the read),
// otherwise the string or the fallback for a missing or null member.
std::optional<QString> textMember(const TopLevelMembers& file, const char* key, const QString& fallback) {
    const auto found = file.members.find(key);
    if (found == file.members.end() || std::holds_alternative<std::nullptr_t>(found->second)) {
        return fallback;
    }
    if (const auto* text = std::get_if<std::string>(&found->second)) {
        return QString::fromStdString(*text);
    }
    return std::nullopt;
}

std::optional<int> integerMember(const TopLevelMembers& file, const char* key, int fallback) {
    const auto found = file.members.find(key);
    if (found == file.members.end() || std::holds_alternative<std::nullptr_t>(found->second)) {
        return fallback;
    }
    if (const auto* number = std::get_if<std::int64_t>(&found->second)) {
        if (*number >= std::numeric_limits<int>::min() && *number <= std::numeric_limits<int>::max()) {
            return static_cast<int>(*number);
        }
    }
    return std::nullopt;
}

QString generateDeskId() {
    return QString::number(100000000 + QRandomGenerator::global()->bounded(900000000));
}

}  // namespace

DeviceIdentity& DeviceIdentity::instance() {
    // Never destroyed: its listeners may outlive the application object.
    static DeviceIdentity* const identity = new DeviceIdentity();
    return *identity;
}

DeviceIdentity::DeviceIdentity(QObject* parent) : QObject(parent), m_signalHost(defaultSignalHost()) {}

QString DeviceIdentity::defaultSignalHost() {
    return QStringLiteral(KELVOR_DEFAULT_SIGNAL_HOST);
}

QString DeviceIdentity::getConfigFile() {
    const QString base =
        qEnvironmentVariableIsEmpty("APPDATA") ? QDir::currentPath() : qEnvironmentVariable("APPDATA");
    const QDir baseDir(base);
    makePrivateFolder(baseDir.filePath(kFolderName));
    return QDir::toNativeSeparators(baseDir.filePath(kFolderName + QLatin1Char('/') + kFileName));
}

DeviceIdentity::Values DeviceIdentity::readFile() const {
    Values values{m_deskId, m_signalHost, m_signalPort};
    QFile file(getConfigFile());
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) {
        return values;
    }
    const QByteArray bytes = file.readAll();
    TopLevelMembers members;
    if (!nlohmann::json::sax_parse(bytes.cbegin(), bytes.cend(), &members) || !members.topIsObject) {
        return values;
    }
    // Members are taken one after the other; a wrong type stops the read and keeps what
    // was assigned before it.
    const auto deskId = textMember(members, "deskId", QString());
    if (!deskId) {
        return values;
    }
    // Any other form is one no server registers: the desk draws its own instead.
    if (protocol::DeskId(compactDeskId(*deskId).toStdString()).isDrawnForm()) {
        values.deskId = *deskId;
    }
    const auto host = textMember(members, "signalHost", defaultSignalHost());
    if (!host) {
        return values;
    }
    values.signalHost = *host;
    const auto port = integerMember(members, "signalPort", kDefaultSignalPort);
    if (!port) {
        return values;
    }
    values.signalPort = *port;
    return values;
}

void DeviceIdentity::assign(const Values& values) {
    const bool deskIdChanges = values.deskId != m_deskId;
    const bool serverChanges = values.signalHost != m_signalHost || values.signalPort != m_signalPort;
    m_deskId = values.deskId;
    m_signalHost = values.signalHost;
    m_signalPort = values.signalPort;
    if (deskIdChanges) {
        emit deskIdChanged(m_deskId);
    }
    if (serverChanges) {
        emit signalServerChanged();
    }
}

bool DeviceIdentity::wasReplaced(const QString& deskId) const {
    return m_replacedDeskIds.contains(compactDeskId(deskId));
}

void DeviceIdentity::load() {
    Values values = readFile();
    // A file the last draw could not write still names the refused ID; showing it again would
    // leave the desk registered under an ID no screen shows.
    const bool stale = !values.deskId.isEmpty() && wasReplaced(values.deskId);
    if (stale) {
        values.deskId = m_deskId;
    }
    assign(values);
    if (m_deskId.isEmpty()) {
        drawNewDeskId();
    } else if (stale) {
        save();
    }
}

bool DeviceIdentity::drawNewDeskId() {
    if (!m_deskId.isEmpty()) {
        m_replacedDeskIds.insert(compactDeskId(m_deskId));
    }
    QString drawn;
    do {
        drawn = generateDeskId();
    } while (wasReplaced(drawn));
    Values values{drawn, m_signalHost, m_signalPort};
    assign(values);
    return save();
}

bool DeviceIdentity::save() {
    nlohmann::ordered_json json;
    json["deskId"] = m_deskId.toStdString();
    json["signalHost"] = m_signalHost.toStdString();
    json["signalPort"] = m_signalPort;
    json["hostname"] = hostName().toStdString();
    const std::string text = json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);

    // Written aside and renamed into place, so a failed or interrupted write leaves the previous
    // file whole instead of costing the desk its Desk ID.
    QSaveFile file(getConfigFile());
    // Unbuffered, so a failing write is seen here rather than lost in a flush at commit.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        return false;
    }
    if (file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size())) {
        file.cancelWriting();
    }
    return file.commit();
}

bool DeviceIdentity::updateSignalServer(const QString& host, int port) {
    assign({m_deskId, host.trimmed(), port});
    return save();
}

}  // namespace kelvor
