#include "support/test_environment.h"

#include <QDir>
#include <QFile>

namespace kelvor::test {

TemporaryAppData::TemporaryAppData()
    : m_previous(qgetenv("APPDATA")), m_hadPrevious(qEnvironmentVariableIsSet("APPDATA")) {
    qputenv("APPDATA", m_dir.path().toLocal8Bit());
}

TemporaryAppData::~TemporaryAppData() {
    if (m_hadPrevious) {
        qputenv("APPDATA", m_previous);
    } else {
        qunsetenv("APPDATA");
    }
}

QString TemporaryAppData::identityFile() const {
    return QDir(m_dir.path()).filePath(QStringLiteral("Kelvor/identity.json"));
}

void TemporaryAppData::seedIdentity(const QString& deskId, int port, const QString& host) const {
    QDir(m_dir.path()).mkpath(QStringLiteral("Kelvor"));
    QFile file(identityFile());
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(QStringLiteral(R"({"deskId":"%1","signalHost":"%2","signalPort":%3,"hostname":"test"})")
                       .arg(deskId, host)
                       .arg(port)
                       .toUtf8());
    }
}

}  // namespace kelvor::test
