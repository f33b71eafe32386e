#pragma once

#include <QString>

#include <utility>

namespace kelvor {

// One managed computer or server. Immutable; the desktop shell owns the only list.
class ManagedDevice {
public:
    ManagedDevice(QString name, QString osType, QString ipAddress)
        : m_name(std::move(name)), m_osType(std::move(osType)), m_ipAddress(std::move(ipAddress)) {}

    const QString& name() const { return m_name; }
    // Upper case where compared ("WINDOWS", "LINUX").
    const QString& osType() const { return m_osType; }
    const QString& ipAddress() const { return m_ipAddress; }

    friend bool operator==(const ManagedDevice&, const ManagedDevice&) = default;

private:
    QString m_name;
    QString m_osType;
    QString m_ipAddress;
};

}  // namespace kelvor
