#pragma once

#include <QObject>
#include <QSet>
#include <QString>

namespace kelvor {

// This installation's Desk ID and the signaling server it registers with, kept in
// APPDATA/Kelvor/identity.json. A file that cannot be read or written leaves the values in memory,
// and a missing Desk ID is generated; only the writers say whether the file took the values.
// Every change of a value in memory is announced, so no reader keeps a copy of its own.
class DeviceIdentity : public QObject {
    Q_OBJECT

public:
    static constexpr int kDefaultSignalPort = 443;

    // The one identity shared by the whole program.
    static DeviceIdentity& instance();

    // Fresh identities are for tests; the program uses instance().
    explicit DeviceIdentity(QObject* parent = nullptr);

    const QString& deskId() const { return m_deskId; }
    const QString& signalHost() const { return m_signalHost; }
    int signalPort() const { return m_signalPort; }

    // Reads the file again, then makes sure a Desk ID exists (generating and saving one if not).
    // A Desk ID this run has replaced never comes back from the file: the current one stays and
    // is written again.
    void load();
    // Replaces the Desk ID with a freshly drawn one and saves it; false when the file could not be
    // written (the new ID holds for the run either way, and the old one is gone for good).
    bool drawNewDeskId();
    // Rewrites the whole file with the four members; false when the file could not be written.
    bool save();
    // Stores the host (trimmed) and the port (unchecked), then saves. The Desk ID is untouched.
    // The values hold for the run either way; false when they could not be written to the file.
    bool updateSignalServer(const QString& host, int port);
    // Path of the identity file; creates its folder, owner-only (failures ignored).
    static QString getConfigFile();

    // The host used when the file names none (a build-time setting).
    static QString defaultSignalHost();

signals:
    void deskIdChanged(const QString& deskId);
    // The host or the port changed.
    void signalServerChanged();

private:
    struct Values {
        QString deskId;
        QString signalHost;
        int signalPort = kDefaultSignalPort;
    };
    // The current values with the file's members read over them one after the other; the first
    // error ends the read and keeps the rest.
    Values readFile() const;
    // Takes the values and announces what really changed.
    void assign(const Values& values);
    bool wasReplaced(const QString& deskId) const;

    // Compact forms of every Desk ID this run has drawn a successor for.
    QSet<QString> m_replacedDeskIds;
    QString m_deskId;
    QString m_signalHost;
    int m_signalPort = kDefaultSignalPort;
};

}  // namespace kelvor
