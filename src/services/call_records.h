#pragma once

#include <QMetaType>
#include <QString>

#include <optional>
#include <string>
#include <utility>

namespace kelvor {

// A request from another desk (incoming-call), with the defaults filled in for missing members.
class IncomingCall {
public:
    IncomingCall() = default;
    IncomingCall(QString sessionId, QString callerDeskId, QString callerName, QString protocol,
                 std::string peerPublicKey = {})
        : m_sessionId(std::move(sessionId))
        , m_callerDeskId(std::move(callerDeskId))
        , m_callerName(std::move(callerName))
        , m_protocol(std::move(protocol))
        , m_peerPublicKey(std::move(peerPublicKey)) {}

    const QString& sessionId() const { return m_sessionId; }
    const QString& callerDeskId() const { return m_callerDeskId; }
    const QString& callerName() const { return m_callerName; }
    const QString& protocol() const { return m_protocol; }
    // The caller's key as the server vouched for it, raw bytes; empty when it vouched for none.
    const std::string& peerPublicKey() const { return m_peerPublicKey; }

    friend bool operator==(const IncomingCall&, const IncomingCall&) = default;

private:
    QString m_sessionId;
    QString m_callerDeskId;
    QString m_callerName;
    QString m_protocol;
    std::string m_peerPublicKey;
};

// The server's answer to an outgoing call: it rings at the target (calling).
class CallingStatus {
public:
    CallingStatus() = default;
    CallingStatus(QString sessionId, QString targetDeskId, QString targetName)
        : m_sessionId(std::move(sessionId))
        , m_targetDeskId(std::move(targetDeskId))
        , m_targetName(std::move(targetName)) {}

    const QString& sessionId() const { return m_sessionId; }
    const QString& targetDeskId() const { return m_targetDeskId; }
    const QString& targetName() const { return m_targetName; }

    friend bool operator==(const CallingStatus&, const CallingStatus&) = default;

private:
    QString m_sessionId;
    QString m_targetDeskId;
    QString m_targetName;
};

// The callee took the call (call-accepted); the session id is absent when the server sent none
// as a string.
class CallAccepted {
public:
    CallAccepted() = default;
    explicit CallAccepted(std::optional<QString> sessionId, std::string peerPublicKey = {})
        : m_sessionId(std::move(sessionId)), m_peerPublicKey(std::move(peerPublicKey)) {}

    const std::optional<QString>& sessionId() const { return m_sessionId; }
    // The callee's key as the server vouched for it, raw bytes; empty when it vouched for none.
    const std::string& peerPublicKey() const { return m_peerPublicKey; }

    friend bool operator==(const CallAccepted&, const CallAccepted&) = default;

private:
    std::optional<QString> m_sessionId;
    std::string m_peerPublicKey;
};

// The callee or the server refused the call (call-rejected); the session id is empty when the
// server named none, as for a call request it refused.
class CallRejected {
public:
    CallRejected() = default;
    CallRejected(QString reason, QString sessionId)
        : m_reason(std::move(reason)), m_sessionId(std::move(sessionId)) {}

    const QString& reason() const { return m_reason; }
    const QString& sessionId() const { return m_sessionId; }

    friend bool operator==(const CallRejected&, const CallRejected&) = default;

private:
    QString m_reason;
    QString m_sessionId;
};

// The server could not place or keep the call (call-error); the session id may be empty as above.
class CallError {
public:
    CallError() = default;
    CallError(QString message, QString sessionId)
        : m_message(std::move(message)), m_sessionId(std::move(sessionId)) {}

    const QString& message() const { return m_message; }
    const QString& sessionId() const { return m_sessionId; }

    friend bool operator==(const CallError&, const CallError&) = default;

private:
    QString m_message;
    QString m_sessionId;
};

// The other side hung up or left (hangup, peer-left); the session id may be empty.
class CallEnded {
public:
    CallEnded() = default;
    explicit CallEnded(QString sessionId) : m_sessionId(std::move(sessionId)) {}

    const QString& sessionId() const { return m_sessionId; }

    friend bool operator==(const CallEnded&, const CallEnded&) = default;

private:
    QString m_sessionId;
};

}  // namespace kelvor

Q_DECLARE_METATYPE(kelvor::IncomingCall)
Q_DECLARE_METATYPE(kelvor::CallAccepted)
Q_DECLARE_METATYPE(kelvor::CallingStatus)
Q_DECLARE_METATYPE(kelvor::CallRejected)
Q_DECLARE_METATYPE(kelvor::CallError)
