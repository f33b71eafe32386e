#include "test_desk.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QTest>

namespace kelvor::test {

TestDesk::TestDesk(const QUrl& url, const std::optional<QSslConfiguration>& tls) {
    if (tls) {
        m_socket.setSslConfiguration(*tls);
    }
    connect(&m_socket, &QWebSocket::textMessageReceived, this, [this](const QString& text) {
        m_pending.append(text);
        ++m_received;
    });
    connect(&m_socket, &QWebSocket::disconnected, this, [this] { m_closed = true; });
    m_socket.open(url);
}

QJsonObject TestDesk::take(const QString& type, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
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
