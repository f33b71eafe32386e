#include "services/plain_web_socket.h"

#include "protocol/base64.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <array>
#include <string>

namespace kelvor {

namespace {

namespace ws = protocol::ws;

// How much is taken from the socket at a time: what the reader holds stays near one message.
constexpr qint64 kReadChunkBytes = 64 * 1024;
constexpr int kKeyBytes = 16;

std::string_view view(const QByteArray& bytes) {
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

std::array<std::uint8_t, 4> freshMask() {
    const quint32 random = QRandomGenerator::system()->generate();
    return {static_cast<std::uint8_t>(random >> 24), static_cast<std::uint8_t>(random >> 16),
            static_cast<std::uint8_t>(random >> 8), static_cast<std::uint8_t>(random)};
}

}  // namespace

QByteArray webSocketAccept(const QByteArray& key) {
    return QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1)
        .toBase64();
}

PlainWebSocket::PlainWebSocket(std::size_t maxMessageBytes, QObject* parent)
    : SignalChannel(parent), m_reader(maxMessageBytes) {
    // Qt stops reading from the system once this much waits, so a flooding server fills its own
    // buffers, not ours.
    m_socket.setReadBufferSize(kReadChunkBytes);
    QObject::connect(&m_socket, &QTcpSocket::connected, this, &PlainWebSocket::socketConnected);
    QObject::connect(&m_socket, &QTcpSocket::readyRead, this, &PlainWebSocket::readSocket);
    QObject::connect(&m_socket, &QTcpSocket::errorOccurred, this, &PlainWebSocket::socketError);
    // A refused or failed connection never reports disconnected, only its state.
    QObject::connect(&m_socket, &QTcpSocket::stateChanged, this, [this](QAbstractSocket::SocketState state) {
        if (state == QAbstractSocket::UnconnectedState) {
            finish();
        }
    });
}

PlainWebSocket::~PlainWebSocket() {
    // The socket outlives this class's part of the object and reports its own end.
    m_socket.disconnect(this);
}

void PlainWebSocket::open(const QUrl& url) {
    m_url = url;
    if (m_state != QAbstractSocket::UnconnectedState) {
        return;
    }
    if (!url.isValid() || url.scheme() != QLatin1String("ws") || url.host().isEmpty()) {
        emit errorOccurred(QAbstractSocket::HostNotFoundError);
        return;
    }
    m_state = QAbstractSocket::ConnectingState;
    m_socket.connectToHost(url.host(), static_cast<quint16>(url.port(80)));
}

void PlainWebSocket::socketConnected() {
    // Every signaling message is one small frame: without this, Nagle's algorithm holds a frame
    // back until the server acknowledges the one before, which with delayed acknowledgements put
    // about 20 ms on a call's way to the other desk's prompt.
    m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    QByteArray key(kKeyBytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(key.begin(), key.end());
    const QByteArray encodedKey = QByteArray::fromStdString(protocol::toBase64(view(key)));
    m_expectedAccept = webSocketAccept(encodedKey);
    QByteArray target = m_url.path(QUrl::FullyEncoded).toLatin1();
    if (m_url.hasQuery()) {
        target += '?' + m_url.query(QUrl::FullyEncoded).toLatin1();
    }
    m_socket.write(QByteArray::fromStdString(ws::handshakeRequest(
        m_url.host(QUrl::FullyEncoded).toStdString(), m_url.port(80), view(target), view(encodedKey))));
}

void PlainWebSocket::readSocket() {
    while (m_state != QAbstractSocket::UnconnectedState && m_socket.bytesAvailable() > 0) {
        if (!m_upgraded) {
            // A byte past the cap is enough to refuse the answer.
            m_answer += m_socket.read(qint64(ws::kMaxHandshakeAnswerBytes) + 1 - m_answer.size());
            if (!readHandshake()) {
                return;
            }
            continue;
        }
        m_reader.append(view(m_socket.read(kReadChunkBytes)));
        readFrames();
    }
}

bool PlainWebSocket::readHandshake() {
    const ws::HandshakeAnswer answer = ws::readHandshakeAnswer(view(m_answer), view(m_expectedAccept));
    switch (answer.outcome) {
        case ws::HandshakeAnswer::Outcome::Incomplete:
            return true;
        case ws::HandshakeAnswer::Outcome::Refused:
            fail(ws::kCloseProtocolError, QString::fromStdString(answer.reason));
            return false;
        case ws::HandshakeAnswer::Outcome::Accepted:
            break;
    }
    m_upgraded = true;
    m_reader.append(view(m_answer.mid(static_cast<qsizetype>(answer.length))));
    m_answer.clear();
    m_state = QAbstractSocket::ConnectedState;
    emit connected();
    readFrames();
    return m_state != QAbstractSocket::UnconnectedState;
}

void PlainWebSocket::readFrames() {
    // Every report may lead the owner to close or abort this socket before it returns.
    while (m_state != QAbstractSocket::UnconnectedState && !m_closeReceived) {
        std::optional<ws::ServerEvent> event = m_reader.next();
        if (!event) {
            return;
        }
        switch (event->kind) {
            case ws::ServerEvent::Kind::Text:
                emit textMessageReceived(QString::fromStdString(event->payload));
                break;
            case ws::ServerEvent::Kind::Binary:
                // The signaling server speaks text only.
                break;
            case ws::ServerEvent::Kind::Ping:
                if (!m_closeSent) {
                    sendFrame(ws::Opcode::Pong, QByteArray::fromStdString(event->payload));
                }
                break;
            case ws::ServerEvent::Kind::Pong:
                emit pong();
                break;
            case ws::ServerEvent::Kind::Close: {
                m_closeReceived = true;
                const quint16 code = event->code;
                m_closeCode = code;
                m_closeReason = QString::fromStdString(event->payload);
                // The answer repeats the code; a close without one is answered without one.
                if (code == ws::kCloseNoStatus) {
                    if (!m_closeSent) {
                        m_closeSent = true;
                        sendFrame(ws::Opcode::Close, {});
                    }
                } else {
                    sendClose(code, {});
                }
                m_state = QAbstractSocket::ClosingState;
                m_socket.flush();
                // Nothing more is owed either way: a server that stopped reading is not waited for.
                if (m_socket.bytesToWrite() > 0) {
                    m_socket.abort();
                } else {
                    m_socket.disconnectFromHost();
                }
                break;
            }
            case ws::ServerEvent::Kind::Fault:
                fail(event->code, QString::fromStdString(event->payload));
                break;
        }
    }
}

void PlainWebSocket::socketError(QAbstractSocket::SocketError error) {
    emit errorOccurred(error);
}

void PlainWebSocket::sendFrame(ws::Opcode opcode, const QByteArray& payload) {
    m_socket.write(QByteArray::fromStdString(ws::encodeClientFrame(opcode, view(payload), freshMask())));
}

void PlainWebSocket::sendClose(quint16 code, const QByteArray& reason) {
    if (m_closeSent || !m_upgraded) {
        return;
    }
    m_closeSent = true;
    sendFrame(ws::Opcode::Close, QByteArray::fromStdString(ws::closePayload(code, view(reason))));
}

void PlainWebSocket::fail(quint16 code, const QString& why) {
    m_closeCode = code;
    m_closeReason = why;
    sendClose(code, {});
    m_socket.flush();
    m_socket.abort();
    finish();
}

void PlainWebSocket::finish() {
    if (m_state == QAbstractSocket::UnconnectedState) {
        return;
    }
    m_state = QAbstractSocket::UnconnectedState;
    emit disconnected();
}

void PlainWebSocket::close(QWebSocketProtocol::CloseCode code, const QString& reason) {
    if (m_state == QAbstractSocket::UnconnectedState || m_state == QAbstractSocket::ClosingState) {
        return;
    }
    if (!m_upgraded) {
        m_socket.abort();
        finish();
        return;
    }
    m_closeCode = static_cast<quint16>(code);
    m_closeReason = reason;
    sendClose(m_closeCode, reason.toUtf8());
    m_state = QAbstractSocket::ClosingState;
    // The server's answer is not awaited: the link ends once the close is out, at once when
    // nothing is queued before it.
    m_socket.flush();
    m_socket.disconnectFromHost();
}

void PlainWebSocket::abort() {
    m_socket.abort();
    finish();
}

void PlainWebSocket::ping() {
    if (m_state == QAbstractSocket::ConnectedState) {
        sendFrame(ws::Opcode::Ping, {});
    }
}

void PlainWebSocket::sendTextMessage(const QString& text) {
    if (m_state == QAbstractSocket::ConnectedState) {
        sendFrame(ws::Opcode::Text, text.toUtf8());
    }
}

}  // namespace kelvor
