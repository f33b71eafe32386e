#include "balancer_process.h"

#include <QFile>
#include <QTcpSocket>
#include <QTest>

namespace kelvor::test {

namespace {

// The health check marks a dead node down within a fifth of a second, and a connect refused
// meanwhile goes to the other node: a desk's reconnect 4 s later always lands on a live one.
QByteArray configurationFor(quint16 port, const QList<quint16>& nodePorts) {
    QByteArray text = R"(global
    nbthread 1
    log stderr format short local0 notice

defaults
    mode tcp
    log global
    option redispatch
    retries 2
    timeout connect 1s
    timeout client 60s
    timeout server 60s
    timeout tunnel 1h

frontend desks
    bind 127.0.0.1:)" +
                      QByteArray::number(port) +
                      R"(
    default_backend nodes

backend nodes
    balance roundrobin
)";
    for (qsizetype index = 0; index < nodePorts.size(); ++index) {
        text += "    server node-" + QByteArray::number(index + 1) +
                " 127.0.0.1:" + QByteArray::number(nodePorts[index]) +
                " send-proxy-v2 check inter 200ms fall 1 rise 2\n";
    }
    return text;
}

}  // namespace

BalancerProcess::BalancerProcess() {
    m_reserved.listen(QHostAddress::LocalHost, 0);
    m_port = m_reserved.serverPort();
}

BalancerProcess::~BalancerProcess() {
    m_program.terminate();
    if (!m_program.waitForFinished(5000)) {
        m_program.kill();
        m_program.waitForFinished(5000);
    }
}

bool BalancerProcess::start(const QList<quint16>& nodePorts) {
    QFile file(m_folder.filePath(QStringLiteral("haproxy.cfg")));
    if (!file.open(QIODevice::WriteOnly) || file.write(configurationFor(m_port, nodePorts)) < 0) {
        return false;
    }
    file.close();
    m_reserved.close();
    // -db: in the foreground, its log on standard error.
    m_program.setProcessChannelMode(QProcess::MergedChannels);
    m_program.start(QStringLiteral("haproxy"),
                    {QStringLiteral("-db"), QStringLiteral("-f"), file.fileName()});
    if (!m_program.waitForStarted(5000)) {
        m_log += m_program.errorString().toUtf8();
        return false;
    }
    const bool accepting = QTest::qWaitFor(
        [&] {
            if (m_program.state() != QProcess::Running) {
                return false;
            }
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, m_port);
            return probe.waitForConnected(100);
        },
        5000);
    log();
    return accepting;
}

QByteArray BalancerProcess::log() {
    m_log += m_program.readAll();
    return m_log;
}

}  // namespace kelvor::test
