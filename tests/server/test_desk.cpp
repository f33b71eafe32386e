/*
 * Dials a server over one QWebSocket, answers its challenge with a signed proof and queues the
 * other text frames for tests to take by type. Frames arrive through Qt signals, so the queue and
 * the closed flag change only while the event loop runs; take() and waitClosed() run it in short
 * steps until they succeed or time out. The proof is built by free functions that need no socket.
 */
#include "test_desk.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QTest>
#include <QUrlQuery>

#include "protocol/base64.h"
#include "protocol/message_codec.h"

namespace kelvor::test {

TestDesk::TestDesk(const QUrl& url, const std::optional<QSslConfiguration>& tls,
                   std::optional<protocol::DeskKey> key)
    : m_key(key ? *std::move(key) : *protocol::DeskKey::generate()) {
    // TLS settings must be in place before open() starts the connection below.
    if (tls) {
        m_socket.setSslConfiguration(*tls);
    }
    const QString deskId = QUrlQuery(url).queryItemValue(QStringLiteral("deskId"));
    connect(&m_socket, &QWebSocket::textMessageReceived, this,
            [this, deskId, dialled = dialledServer(url)](const QString& text) {
                // Until a challenge has been answered, each frame is tried as one. A frame that
                // gives no proof goes into the queue; after the answer, even a second challenge
                // would be queued.
                if (!m_answered) {
                    if (const QString proof = proofAnswer(text, deskId, dialled, m_key); !proof.isEmpty()) {
                        m_answered = true;
                        m_socket.sendTextMessage(proof);
                        return;
                    }
                }
                m_pending.append(text);
                ++m_received;
            });
    connect(&m_socket, &QWebSocket::disconnected, this, [this] { m_closed = true; });
    m_socket.open(url);
}

QJsonObject TestDesk::take(const QString& type, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // The oldest match wins, and frames of other types keep their place for later calls. The
        // queue is searched before the deadline is checked, so a timeout of 0 still finds a
        // message already there.
        for (qsizetype index = 0; index < m_pending.size(); ++index) {
            const QJsonObject message = QJsonDocument::fromJson(m_pending[index].toUtf8()).object();
            if (message.value(QStringLiteral("type")).toString() == type) {
                m_pending.removeAt(index);
                return message;
            }
        }
        if (deadline.hasExpired()) {
            return {};
        }
        QTest::qWait(5);
    }
}

bool TestDesk::waitRegistered() {
    return !take(QStringLiteral("registered")).isEmpty();
}

bool TestDesk::waitClosed(int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!m_closed && !deadline.hasExpired()) {
        QTest::qWait(5);
    }
    return m_closed;
}

void TestDesk::sendJson(const QJsonObject& message) {
    m_socket.sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
}

QString proofAnswer(const QString& challenge, const QString& deskId, const protocol::DialledServer& dialled,
                    const protocol::DeskKey& key) {
    const protocol::ServerMessage message = protocol::decodeServerMessage(challenge.toStdString());
    const auto* decoded = std::get_if<protocol::Challenge>(&message);
    if (decoded == nullptr) {
        return {};
    }
    const std::string signature =
        key.sign(protocol::proofMessage(dialled, protocol::DeskId(deskId.toStdString()), decoded->nonce));
    return QString::fromStdString(protocol::encode(protocol::Proof{key.publicKey(), signature, dialled}));
}

protocol::DialledServer dialledServer(const QUrl& url) {
    // Without an explicit port the scheme decides: wss gives 443, any other 80. A port in the URL
    // wins.
    return {url.host().toStdString(),
            static_cast<std::uint16_t>(url.port(url.scheme() == QLatin1String("wss") ? 443 : 80))};
}

QJsonObject callRequest(const QString& targetDeskId, const QString& protocol) {
    return {{QStringLiteral("type"), QStringLiteral("call-request")},
            {QStringLiteral("targetDeskId"), targetDeskId},
            {QStringLiteral("callerDeskId"), QStringLiteral("ignored")},
            {QStringLiteral("callerName"), QStringLiteral("ignored")},
            {QStringLiteral("protocol"), protocol}};
}

QJsonObject sessionMessage(const QString& type, const QString& sessionId) {
    return {{QStringLiteral("type"), type}, {QStringLiteral("sessionId"), sessionId}};
}

}  // namespace kelvor::test
