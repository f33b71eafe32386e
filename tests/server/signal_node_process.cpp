/*
 * Runs a signalling server as a child process and follows it through its stderr, which gathers in
 * one log that tells when it is ready and which port it got.
 */
#include "signal_node_process.h"

#include <QRegularExpression>
#include <QTest>

namespace kelvor::test {

bool SignalNode::start(const QString& redisUrl, const QString& nodeId, const QStringList& extra) {
    program.setWorkingDirectory(folder.path());
    program.start(QStringLiteral(KELVOR_SIGNAL_PROGRAM),
                  QStringList{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--redis"),
                              redisUrl, QStringLiteral("--node-id"), nodeId} +
                      extra);
    static const QRegularExpression listening(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
    // The leading space keeps " unreachable" from matching. Without a listening line in the log by
    // then, the capture is empty, port becomes 0 and the start counts as failed.
    const bool ready = logged(" reachable", 10000);
    port = static_cast<quint16>(listening.match(QString::fromUtf8(log)).captured(1).toUInt());
    return ready && port != 0;
}

bool SignalNode::logged(const QByteArray& text, int timeoutMs) {
    return QTest::qWaitFor(
        [&] {
            // Waits at most 20 ms a round; text already in the log counts at once.
            program.waitForReadyRead(20);
            log += program.readAllStandardError();
            return log.contains(text);
        },
        timeoutMs);
}

QUrl SignalNode::deskUrl(const QString& deskId) const {
    return deskUrlAt(port, deskId);
}

SignalNode::~SignalNode() {
    program.terminate();
    program.waitForFinished(5000);
}

QUrl deskUrlAt(quint16 port, const QString& deskId) {
    return QUrl(
        QStringLiteral("ws://127.0.0.1:%1/desktop?deskId=%2&name=PC&os=windows").arg(port).arg(deskId));
}

}  // namespace kelvor::test
