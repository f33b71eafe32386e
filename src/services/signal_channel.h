#pragma once

#include <QAbstractSocket>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QWebSocketProtocol>

namespace kelvor {

// One WebSocket to the signaling server, as SignalingService uses it. A ws:// address gets a
// PlainWebSocket, which touches no TLS, and only a wss:// one a QWebSocket: constructing that
// loads the TLS backend and OpenSSL, megabytes a desk on a local server never needs.
class SignalChannel : public QObject {
    Q_OBJECT

public:
    // A channel for the scheme of `url`; open() it with the same address.
    static SignalChannel* create(const QUrl& url, qint64 maxMessageBytes, QObject* parent);

    using QObject::QObject;

    virtual void open(const QUrl& url) = 0;
    // Starts the closing handshake; a channel not yet open just closes.
    virtual void close(QWebSocketProtocol::CloseCode code, const QString& reason) = 0;
    // Closes at once without any handshake, reporting nothing more.
    virtual void abort() = 0;
    virtual void ping() = 0;
    virtual void sendTextMessage(const QString& text) = 0;
    virtual QAbstractSocket::SocketState state() const = 0;
    // The code and reason of the server's close frame, once it came. A plain number: a server
    // may send codes that QWebSocketProtocol::CloseCode does not name.
    virtual quint16 closeCode() const = 0;
    virtual QString closeReason() const = 0;
    virtual QUrl requestUrl() const = 0;

signals:
    void connected();
    void disconnected();
    void textMessageReceived(const QString& text);
    void errorOccurred(QAbstractSocket::SocketError error);
    void pong();
};

}  // namespace kelvor
