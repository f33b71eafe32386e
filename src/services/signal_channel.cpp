#include "services/signal_channel.h"

#include "services/plain_web_socket.h"

#include <QWebSocket>

namespace kelvor {

namespace {

// wss:// through Qt WebSockets, with the system's TLS verification.
class SecureWebSocket final : public SignalChannel {
public:
    SecureWebSocket(qint64 maxMessageBytes, QObject* parent)
        : SignalChannel(parent), m_socket(QString(), QWebSocketProtocol::VersionLatest) {
        m_socket.setMaxAllowedIncomingFrameSize(static_cast<quint64>(maxMessageBytes));
        m_socket.setMaxAllowedIncomingMessageSize(static_cast<quint64>(maxMessageBytes));
        QObject::connect(&m_socket, &QWebSocket::connected, this, &SignalChannel::connected);
        QObject::connect(&m_socket, &QWebSocket::disconnected, this, &SignalChannel::disconnected);
        QObject::connect(&m_socket, &QWebSocket::textMessageReceived, this,
                         &SignalChannel::textMessageReceived);
        QObject::connect(&m_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
                         &SignalChannel::errorOccurred);
        QObject::connect(&m_socket, &QWebSocket::pong, this, [this] { emit pong(); });
    }
    ~SecureWebSocket() override { m_socket.disconnect(this); }

    void open(const QUrl& url) override { m_socket.open(url); }
    void close(QWebSocketProtocol::CloseCode code, const QString& reason) override {
        m_socket.close(code, reason);
    }
    void abort() override { m_socket.abort(); }
    void ping() override { m_socket.ping(); }
    void sendTextMessage(const QString& text) override { m_socket.sendTextMessage(text); }
    QAbstractSocket::SocketState state() const override { return m_socket.state(); }
    quint16 closeCode() const override { return static_cast<quint16>(m_socket.closeCode()); }
    QString closeReason() const override { return m_socket.closeReason(); }
    QUrl requestUrl() const override { return m_socket.requestUrl(); }

private:
    QWebSocket m_socket;
};

}  // namespace

SignalChannel* SignalChannel::create(const QUrl& url, qint64 maxMessageBytes, QObject* parent) {
    if (url.scheme() == QLatin1String("ws")) {
        return new PlainWebSocket(static_cast<std::size_t>(maxMessageBytes), parent);
    }
    return new SecureWebSocket(maxMessageBytes, parent);
}

}  // namespace kelvor
