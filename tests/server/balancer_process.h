#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTcpServer>
#include <QTemporaryDir>

namespace kelvor::test {

// A real haproxy in TCP mode on a free 127.0.0.1 port, in front of nodes on loopback, with its
// configuration in a temporary folder of its own (never the system's).
class BalancerProcess {
public:
    // Its port is chosen and held here, so that the nodes can be told the name desks dial, and
    // start on free ports of their own, before it starts.
    BalancerProcess();
    ~BalancerProcess();

    // Starts it and waits until it accepts connections; false with the reason in log() otherwise.
    bool start(const QList<quint16>& nodePorts);
    quint16 port() const { return m_port; }
    // What it printed so far.
    QByteArray log();

private:
    QTcpServer m_reserved;
    QTemporaryDir m_folder;
    QProcess m_program;
    QByteArray m_log;
    quint16 m_port = 0;
};

}  // namespace kelvor::test
