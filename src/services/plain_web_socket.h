#pragma once

#include "protocol/web_socket_wire.h"
#include "services/signal_channel.h"

#include <QByteArray>
#include <QTcpSocket>

#include <cstddef>

namespace kelvor {

// The value a server must answer the opening key with (SHA-1, from Qt Core).
QByteArray webSocketAccept(const QByteArray& key);

// A ws:// client on a plain QTcpSocket. Whatever the server sends is read by the strict
// protocol::ws::FrameReader: any fault closes with its code (1002, 1007 or 1009) and ends in
// disconnected(). Time-outs are the owner's: it bounds the opening and the closing.
class PlainWebSocket final : public SignalChannel {
    Q_OBJECT

public:
    explicit PlainWebSocket(std::size_t maxMessageBytes, QObject* parent = nullptr);
    ~PlainWebSocket() override;

    void open(const QUrl& url) override;
    void close(QWebSocketProtocol::CloseCode code, const QString& reason) override;
    void abort() override;
    void ping() override;
    void sendTextMessage(const QString& text) override;
    QAbstractSocket::SocketState state() const override { return m_state; }
    quint16 closeCode() const override { return m_closeCode; }
    QString closeReason() const override { return m_closeReason; }
    QUrl requestUrl() const override { return m_url; }

private:
    void socketConnected();
    void readSocket();
    bool readHandshake();
    void readFrames();
    void socketDisconnected();
    void socketError(QAbstractSocket::SocketError error);
    void sendFrame(protocol::ws::Opcode opcode, const QByteArray& payload);
    // Sends our close frame once; after it nothing else goes out.
    void sendClose(quint16 code, const QByteArray& reason);
    // A fault of the server's: close with the code, drop the link and report the end.
    void fail(quint16 code, const QString& why);
    void finish();

    QTcpSocket m_socket;
    protocol::ws::FrameReader m_reader;
    QAbstractSocket::SocketState m_state = QAbstractSocket::UnconnectedState;
    QUrl m_url;
    QByteArray m_expectedAccept;
    QByteArray m_answer;
    bool m_upgraded = false;
    bool m_closeSent = false;
    bool m_closeReceived = false;
    quint16 m_closeCode = QWebSocketProtocol::CloseCodeNormal;
    QString m_closeReason;
};

}  // namespace kelvor
