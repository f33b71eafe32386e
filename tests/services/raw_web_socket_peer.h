#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QTcpServer>

class QTcpSocket;

namespace kelvor::test {

// A WebSocket server written out by hand on 127.0.0.1, for the cases where the exact bytes a
// client sends are the point or the server must misbehave: stay silent, never answer a ping, or
// drop every connection before the handshake.
class RawWebSocketPeer : public QObject {
    Q_OBJECT

public:
    RawWebSocketPeer();

    quint16 port() const { return m_server.serverPort(); }

    // Text frames sent on every new connection right after the handshake.
    void setGreeting(QList<QByteArray> frames) { m_greeting = std::move(frames); }
    void setAnswerPings(bool answer) { m_answerPings = answer; }
    // Stops reading the newest connection, so that what the client writes stays queued on its side.
    void stallNewest();
    // Closes every new TCP connection at once, before any handshake.
    void setRefuseHandshakes(bool refuse) { m_refuseHandshakes = refuse; }
    // Keeps every new TCP connection open but never answers its handshake.
    void setIgnoreHandshakes(bool ignore) { m_ignoreHandshakes = ignore; }

    // Sends text frames on the newest connection.
    void sendText(const QList<QByteArray>& frames);
    // Writes bytes as they are on the newest connection, for frames no server should send.
    void sendRaw(const QByteArray& bytes);
    // Closes the newest connection with a close frame holding the code and the reason.
    void closeNewest(quint16 code = 1000, const QByteArray& reason = {});

    // Request targets of the handshakes, such as "/desktop?deskId=...".
    const QStringList& requestTargets() const { return m_requestTargets; }
    // Text frames received on all connections, in arrival order.
    const QList<QByteArray>& texts() const { return m_texts; }
    int pings() const { return m_pings; }
    int pongs() const { return m_pongs; }
    // The codes of the close frames received on all connections, 1005 for one without a code.
    const QList<int>& closeCodes() const { return m_closeCodes; }
    // Close frames received per connection, by the connection's order of arrival.
    int closeFramesOn(int connection) const;
    // When each TCP connection arrived, in milliseconds since this peer started.
    const QList<qint64>& arrivalsMs() const { return m_arrivalsMs; }
    const QList<qint64>& droppedMs() const { return m_droppedMs; }
    // Now, on the clock of arrivalsMs().
    qint64 nowMs() const { return m_clock.elapsed(); }

private:
    struct Connection {
        QTcpSocket* socket = nullptr;
        QByteArray buffer;
        bool upgraded = false;
        int closeFrames = 0;
        bool stalled = false;
    };

    void accept();
    void readFrom(int index);
    bool readHandshake(Connection& connection);
    bool readFrame(Connection& connection);
    static void writeFrame(QTcpSocket* socket, quint8 opcode, const QByteArray& payload);

    QTcpServer m_server;
    QElapsedTimer m_clock;
    QList<Connection> m_connections;
    QList<QByteArray> m_greeting;
    bool m_answerPings = true;
    bool m_refuseHandshakes = false;
    bool m_ignoreHandshakes = false;
    QStringList m_requestTargets;
    QList<QByteArray> m_texts;
    int m_pings = 0;
    int m_pongs = 0;
    QList<int> m_closeCodes;
    QList<qint64> m_arrivalsMs;
    QList<qint64> m_droppedMs;
};

}  // namespace kelvor::test
