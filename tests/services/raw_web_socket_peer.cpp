/*
 * Plays the server side of WebSocket by hand on loopback TCP and records what clients send. Bytes
 * arrive through readyRead, gather in a buffer per connection, and are consumed from its front,
 * first by the handshake and then frame by frame. Every step hangs on Qt signals, so nothing
 * happens without a running event loop. The sending methods act on the newest accepted connection
 * and need one to exist.
 */
#include "raw_web_socket_peer.h"

#include <QCryptographicHash>
#include <QTcpSocket>

namespace kelvor::test {

namespace {

constexpr quint8 kText = 0x1;
constexpr quint8 kClose = 0x8;
constexpr quint8 kPing = 0x9;
constexpr quint8 kPong = 0xA;

// The digest is encoded from its raw 20 bytes, not from hex, giving 28 characters; a client drops
// the connection if they don't match its key.
QByteArray acceptKey(const QByteArray& key) {
    return QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1)
        .toBase64();
}

}  // namespace

RawWebSocketPeer::RawWebSocketPeer() {
    m_clock.start();
    QObject::connect(&m_server, &QTcpServer::newConnection, this, &RawWebSocketPeer::accept);
    // Port 0 lets the system pick a free port, so port() means something only after this call.
    m_server.listen(QHostAddress::LocalHost, 0);
}

void RawWebSocketPeer::accept() {
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        m_arrivalsMs.append(m_clock.elapsed());
        // A refused connection is timed but gets no entry in m_connections. If the first is
        // refused and the second accepted, arrivalsMs() holds two times and the accepted one has
        // index 0.
        if (m_refuseHandshakes) {
            m_droppedMs.append(m_clock.elapsed());
            socket->abort();
            socket->deleteLater();
            continue;
        }
        const int index = static_cast<int>(m_connections.size());
        Connection connection;
        connection.socket = socket;
        m_connections.append(connection);
        // Captures the index, not a reference, because a later append may move the list's
        // elements. Entries are never removed, so an index stays valid.
        QObject::connect(socket, &QTcpSocket::readyRead, this, [this, index] { readFrom(index); });
    }
}

void RawWebSocketPeer::readFrom(int index) {
    Connection& connection = m_connections[index];
    // Returns before readAll(), so the bytes stay in the socket and hold the client back.
    if (connection.stalled) {
        return;
    }
    connection.buffer += connection.socket->readAll();
    // Once upgraded, control falls through to the frames, as the same read may already hold some.
    if (!connection.upgraded && (m_ignoreHandshakes || !readHandshake(connection))) {
        return;
    }
    while (readFrame(connection)) {
    }
}

bool RawWebSocketPeer::readHandshake(Connection& connection) {
    const qsizetype end = connection.buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        return false;
    }
    const QList<QByteArray> lines = connection.buffer.left(end).split('\n');
    // Drops the header and its blank line only; whatever follows is frame data.
    connection.buffer.remove(0, end + 4);
    // "GET /desktop HTTP/1.1" gives "/desktop"; a line without a second word gives an empty
    // string.
    m_requestTargets.append(QString::fromLatin1(lines.first().split(' ').value(1)));
    QByteArray key;
    for (const QByteArray& line : lines) {
        if (line.toLower().startsWith("sec-websocket-key:")) {
            // Splitting at '\n' leaves a '\r' on the line, which would spoil the hash if not
            // trimmed.
            key = line.mid(line.indexOf(':') + 1).trimmed();
        }
    }
    connection.socket->write(
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Accept: " +
        acceptKey(key) + "\r\n\r\n");
    connection.upgraded = true;
    for (const QByteArray& frame : m_greeting) {
        writeFrame(connection.socket, kText, frame);
    }
    return true;
}

// Client frames are always masked; this peer only meets small, unfragmented ones.
bool RawWebSocketPeer::readFrame(Connection& connection) {
    const QByteArray& data = connection.buffer;
    if (data.size() < 2) {
        return false;
    }
    const quint8 opcode = static_cast<quint8>(data[0]) & 0x0F;
    quint64 length = static_cast<quint8>(data[1]) & 0x7F;
    qsizetype offset = 2;
    // 126 announces a two-byte length and 127 an eight-byte one, high byte first: 0x01 0x2C is
    // 300.
    if (length == 126) {
        if (data.size() < 4) {
            return false;
        }
        length = (quint64(quint8(data[2])) << 8) | quint8(data[3]);
        offset = 4;
    } else if (length == 127) {
        if (data.size() < 10) {
            return false;
        }
        length = 0;
        for (int i = 0; i < 8; ++i) {
            length = (length << 8) | quint8(data[2 + i]);
        }
        offset = 10;
    }
    // Nothing is consumed until the whole frame is there, so a partial one is parsed afresh on the
    // next read. A masked "Hi" needs 2 + 4 + 2 = 8 bytes.
    if (data.size() < offset + 4 + qsizetype(length)) {
        return false;
    }
    const QByteArray mask = data.mid(offset, 4);
    QByteArray payload = data.mid(offset + 4, qsizetype(length));
    for (qsizetype i = 0; i < payload.size(); ++i) {
        payload[i] = char(payload[i] ^ mask[i % 4]);
    }
    connection.buffer.remove(0, offset + 4 + qsizetype(length));

    if (opcode == kText) {
        m_texts.append(payload);
    } else if (opcode == kPing) {
        ++m_pings;
        if (m_answerPings) {
            writeFrame(connection.socket, kPong, payload);
        }
    } else if (opcode == kPong) {
        ++m_pongs;
    } else if (opcode == kClose) {
        ++connection.closeFrames;
        // The code comes high byte first: 0x03 0xE8 is 1000.
        m_closeCodes.append(payload.size() >= 2 ? (quint8(payload[0]) << 8) | quint8(payload[1]) : 1005);
        writeFrame(connection.socket, kClose, payload);
        connection.socket->disconnectFromHost();
    }
    return true;
}

void RawWebSocketPeer::writeFrame(QTcpSocket* socket, quint8 opcode, const QByteArray& payload) {
    if (socket->state() != QAbstractSocket::ConnectedState) {
        return;
    }
    QByteArray frame;
    // The high bit marks a final fragment, so text starts with 0x81. Server frames go unmasked,
    // which leaves the length byte's high bit clear.
    frame.append(char(0x80 | opcode));
    const quint64 length = quint64(payload.size());
    if (length < 126) {
        frame.append(char(length));
    } else {
        const int lengthBytes = length <= 0xFFFF ? 2 : 8;
        frame.append(char(lengthBytes == 2 ? 126 : 127));
        for (int shift = 8 * (lengthBytes - 1); shift >= 0; shift -= 8) {
            frame.append(char((length >> shift) & 0xFF));
        }
    }
    frame.append(payload);
    socket->write(frame);
}

void RawWebSocketPeer::sendText(const QList<QByteArray>& frames) {
    for (const QByteArray& frame : frames) {
        writeFrame(m_connections.last().socket, kText, frame);
    }
}

void RawWebSocketPeer::sendRaw(const QByteArray& bytes) {
    m_connections.last().socket->write(bytes);
}

void RawWebSocketPeer::closeNewest(quint16 code, const QByteArray& reason) {
    QTcpSocket* socket = m_connections.last().socket;
    QByteArray payload;
    payload.append(char(code >> 8)).append(char(code & 0xFF)).append(reason);
    writeFrame(socket, kClose, payload);
    // Qt sends what is still queued before it disconnects, so the close frame goes out first.
    socket->disconnectFromHost();
    m_droppedMs.append(m_clock.elapsed());
}

void RawWebSocketPeer::stallNewest() {
    Connection& connection = m_connections.last();
    connection.stalled = true;
    // With a full buffer Qt stops taking data from the system, whose buffers then fill too.
    connection.socket->setReadBufferSize(1);
}

int RawWebSocketPeer::closeFramesOn(int connection) const {
    // value() yields a default Connection for an unknown index, hence 0.
    return m_connections.value(connection).closeFrames;
}

}  // namespace kelvor::test
