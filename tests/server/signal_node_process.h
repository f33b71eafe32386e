#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

namespace kelvor::test {

// One kelvor-signal process of a cluster, in a working folder of its own, on a free loopback port.
struct SignalNode {
    QTemporaryDir folder;
    QProcess program;
    QByteArray log;
    quint16 port = 0;

    // True once it listens and reaches Redis.
    bool start(const QString& redisUrl, const QString& nodeId, const QStringList& extra = {});
    // Reads what it logged since; whether the log now holds text.
    bool logged(const QByteArray& text, int timeoutMs = 5000);
    QUrl deskUrl(const QString& deskId) const;
    ~SignalNode();
};

// The address a desk dials for this Desk ID on a server at 127.0.0.1:port.
QUrl deskUrlAt(quint16 port, const QString& deskId);

}  // namespace kelvor::test
