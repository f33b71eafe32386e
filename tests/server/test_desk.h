#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSslConfiguration>
#include <QUrl>
#include <QWebSocket>
#include <optional>

#include "protocol/desk_proof.h"

namespace kelvor::test {

// A desk as the server sees it: one QWebSocket that answers the server's challenge with its key,
// then keeps every other frame it receives.
class TestDesk : public QObject {
public:
    // A wss desk trusts what tls names, and nothing else. Without a key it makes one of its own.
    explicit TestDesk(const QUrl& url, const std::optional<QSslConfiguration>& tls = std::nullopt,
                      std::optional<protocol::DeskKey> key = std::nullopt);

    // Waits for the next message of this type not yet taken, and takes it; an empty object on timeout.
    QJsonObject take(const QString& type, int timeoutMs = 5000);
    // Waits for "registered"; false if the server closed or never answered.
    bool waitRegistered();
    bool waitClosed(int timeoutMs = 5000);

    void sendJson(const QJsonObject& message);
    void sendText(const QString& text) { m_socket.sendTextMessage(text); }
    QWebSocket& socket() { return m_socket; }
    bool isOpen() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    // Messages received and not taken yet, as raw text.
    const QStringList& pending() const { return m_pending; }
    // Every message seen so far, taken or not; the challenge is not counted.
    int receivedCount() const { return m_received; }
    const protocol::DeskKey& key() const { return m_key; }

private:
    protocol::DeskKey m_key;
    QWebSocket m_socket;
    QStringList m_pending;
    int m_received = 0;
    bool m_answered = false;
    bool m_closed = false;
};

// The proof frame that answers this challenge frame for the Desk ID and the server dialled, signed
// by key; empty when the frame is no challenge.
QString proofAnswer(const QString& challenge, const QString& deskId, const protocol::DialledServer& dialled,
                    const protocol::DeskKey& key);
// The server a desk dials at this address, as its proof names it.
protocol::DialledServer dialledServer(const QUrl& url);

QJsonObject callRequest(const QString& targetDeskId,
                        const QString& protocol = QStringLiteral("Remote Desktop"));
QJsonObject sessionMessage(const QString& type, const QString& sessionId);

}  // namespace kelvor::test
