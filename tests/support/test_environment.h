#pragma once

#include <QString>
#include <QTemporaryDir>

namespace kelvor::test {

// Points APPDATA at a fresh temporary folder for the lifetime of the object, so a test never
// reads or writes a real profile. The previous value comes back on destruction.
class TemporaryAppData {
public:
    TemporaryAppData();
    ~TemporaryAppData();
    TemporaryAppData(const TemporaryAppData&) = delete;
    TemporaryAppData& operator=(const TemporaryAppData&) = delete;

    QString path() const { return m_dir.path(); }
    // Where the identity file lives inside this APPDATA.
    QString identityFile() const;
    // Writes an identity file holding the given Desk ID and a loopback server.
    void seedIdentity(const QString& deskId, int port,
                      const QString& host = QStringLiteral("127.0.0.1")) const;

private:
    QTemporaryDir m_dir;
    QByteArray m_previous;
    bool m_hadPrevious = false;
};

}  // namespace kelvor::test
