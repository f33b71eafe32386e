#include "protocol/message_decoder.h"
#include "protocol/outgoing_messages.h"

#include <QTest>

#include <string>

namespace {

template <typename... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};

// One line per decoded message, so a table row states the whole expected result.
QString describe(const kelvor::protocol::DecodedMessage& decoded) {
    using namespace kelvor::protocol;
    const std::string text =
        std::visit(Overloaded{
                       [](const Registered& m) { return "Registered|" + m.deskId + "|" + m.totalOnline; },
                       [](const IncomingCall& m) {
                           return "IncomingCall|" + m.sessionId + "|" + m.callerDeskId + "|" + m.callerName +
                                  "|" + m.protocol;
                       },
                       [](const CallingStatus& m) {
                           return "CallingStatus|" + m.sessionId + "|" + m.targetDeskId + "|" + m.targetName;
                       },
                       [](const CallAccepted& m) { return "CallAccepted|" + m.message.dump(); },
                       [](const CallRejected& m) { return "CallRejected|" + m.reason; },
                       [](const CallError& m) { return "CallError|" + m.message; },
                       [](const CallEnded& m) { return "CallEnded|" + m.sessionId; },
                       [](const Ignored&) { return std::string("Ignored"); },
                       [](const DecodeError& m) { return "DecodeError|" + m.description; },
                   },
                   decoded);
    return QString::fromStdString(text);
}

}  // namespace

class TestMessageCodec : public QObject {
    Q_OBJECT

private slots:
    void encodesExactBytes_data() {
        using namespace kelvor::protocol;
        QTest::addColumn<QString>("encoded");
        QTest::addColumn<QString>("expected");

        QTest::newRow("call-request")
            << QString::fromStdString(
                   encodeCallRequest("824 631 908", "111 222 333", "Office PC", "SSH Terminal"))
            << R"({"type":"call-request","targetDeskId":"824631908",)"
               R"("callerDeskId":"111222333","callerName":"Office PC","protocol":"SSH Terminal"})";
        QTest::newRow("call-accepted") << QString::fromStdString(encodeCallAccepted("s-1"))
                                       << R"({"type":"call-accepted","sessionId":"s-1"})";
        QTest::newRow("call-rejected")
            << QString::fromStdString(encodeCallRejected("s-1"))
            << R"({"type":"call-rejected","sessionId":"s-1","reason":"Declined by remote user"})";
        QTest::newRow("hangup") << QString::fromStdString(encodeHangup("s-1"))
                                << R"({"type":"hangup","sessionId":"s-1"})";
        QTest::newRow("quotes escaped, non-ASCII kept as UTF-8")
            << QString::fromStdString(encodeHangup("a\"b\\c\u00e9"))
            << QString::fromUtf8("{\"type\":\"hangup\",\"sessionId\":\"a\\\"b\\\\c\u00e9\"}");
    }

    void encodesExactBytes() {
        QFETCH(QString, encoded);
        QFETCH(QString, expected);
        QCOMPARE(encoded, expected);
    }

    void decodes_data() {
        QTest::addColumn<QString>("frame");
        QTest::addColumn<QString>("expected");

        QTest::newRow("registered, strings")
            << R"({"type":"registered","deskId":"824631908","totalOnline":"3"})"
            << "Registered|824631908|3";
        QTest::newRow("registered, other JSON as compact text")
            << R"({"type":"registered","deskId":824631908,"totalOnline":{"a": [1, true]}})"
            << R"(Registered|824631908|{"a":[1,true]})";
        QTest::newRow("registered, missing and null") << R"({"type":"registered","totalOnline":null})"
                                                      << "Registered|null|null";

        QTest::newRow("incoming-call, all members")
            << R"({"type":"incoming-call","sessionId":"s1","callerDeskId":"111","callerName":"Lab","protocol":"SSH Terminal"})"
            << "IncomingCall|s1|111|Lab|SSH Terminal";
        QTest::newRow("incoming-call, defaults")
            << R"({"type":"incoming-call","sessionId":"s1","callerDeskId":"111"})"
            << "IncomingCall|s1|111|Remote Device|Remote Desktop";
        QTest::newRow("incoming-call, null optionals take defaults")
            << R"({"type":"incoming-call","sessionId":"s1","callerDeskId":"111","callerName":null,"protocol":null})"
            << "IncomingCall|s1|111|Remote Device|Remote Desktop";
        QTest::newRow("incoming-call without sessionId")
            << R"({"type":"incoming-call","callerDeskId":"111"})"
            << R"(DecodeError|missing required member "sessionId")";
        QTest::newRow("incoming-call, null required")
            << R"({"type":"incoming-call","sessionId":"s1","callerDeskId":null})"
            << R"(DecodeError|missing required member "callerDeskId")";
        QTest::newRow("incoming-call, number required")
            << R"({"type":"incoming-call","sessionId":5,"callerDeskId":"111"})"
            << R"(DecodeError|member "sessionId" is not a string)";
        QTest::newRow("incoming-call, optional of wrong type")
            << R"({"type":"incoming-call","sessionId":"s1","callerDeskId":"111","protocol":["x"]})"
            << R"(DecodeError|member "protocol" is not a string)";

        QTest::newRow("calling")
            << R"({"type":"calling","sessionId":"s2","targetDeskId":"222","targetName":"Srv"})"
            << "CallingStatus|s2|222|Srv";
        QTest::newRow("calling, default name")
            << R"({"type":"calling","sessionId":"s2","targetDeskId":"222"})"
            << "CallingStatus|s2|222|Remote Device";
        QTest::newRow("calling without target") << R"({"type":"calling","sessionId":"s2"})"
                                                << R"(DecodeError|missing required member "targetDeskId")";

        QTest::newRow("call-accepted keeps the whole object in order")
            << R"({"type":"call-accepted","sessionId":"s3","z":1,"a":{"b":null}})"
            << R"(CallAccepted|{"type":"call-accepted","sessionId":"s3","z":1,"a":{"b":null}})";
        QTest::newRow("call-rejected") << R"({"type":"call-rejected","reason":"Busy"})"
                                       << "CallRejected|Busy";
        QTest::newRow("call-rejected, default") << R"({"type":"call-rejected"})"
                                                << "CallRejected|Declined by remote user";
        QTest::newRow("call-rejected, wrong type") << R"({"type":"call-rejected","reason":false})"
                                                   << R"(DecodeError|member "reason" is not a string)";
        QTest::newRow("call-error") << R"({"type":"call-error","message":"Target offline"})"
                                    << "CallError|Target offline";
        QTest::newRow("call-error, default") << R"({"type":"call-error"})"
                                             << "CallError|Call error occurred";
        QTest::newRow("peer-left") << R"({"type":"peer-left","sessionId":"s4"})"
                                   << "CallEnded|s4";
        QTest::newRow("peer-left, default") << R"({"type":"peer-left"})"
                                            << "CallEnded|";
        QTest::newRow("hangup") << R"({"type":"hangup","sessionId":"s4"})"
                                << "CallEnded|s4";

        for (const char* type : {"offer", "answer", "candidate", "input", "ready", "something-new"}) {
            QTest::newRow(type) << QStringLiteral(R"({"type":"%1","sdp":{"x":1}})").arg(QLatin1String(type))
                                << "Ignored";
        }
        QTest::newRow("no type") << R"({"sessionId":"s1"})"
                                 << "Ignored";
        QTest::newRow("null type") << R"({"type":null})"
                                   << "Ignored";
        QTest::newRow("type of wrong kind") << R"({"type":7})"
                                            << R"(DecodeError|member "type" is not a string)";
        QTest::newRow("top level array") << R"([{"type":"hangup"}])"
                                         << "DecodeError|top level is not an object";
        QTest::newRow("top level string") << R"("hangup")"
                                          << "DecodeError|top level is not an object";
    }

    void decodes() {
        QFETCH(QString, frame);
        QFETCH(QString, expected);
        QCOMPARE(describe(kelvor::protocol::decodeServerMessage(frame.toStdString())), expected);
    }

    void refusesMalformedFrames_data() {
        QTest::addColumn<QByteArray>("frame");
        QTest::newRow("not JSON") << QByteArray("hello");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("truncated") << QByteArray(R"({"type":"hangup")");
        QTest::newRow("trailing garbage") << QByteArray(R"({"type":"hangup"} x)");
        QTest::newRow("invalid UTF-8") << QByteArray("{\"type\":\"hangup\",\"sessionId\":\"\xff\"}");
        QTest::newRow("number out of range") << QByteArray(R"({"type":"hangup","n":1e999})");
        QTest::newRow("deep nesting") << QByteArray(100000, '[');
        QTest::newRow("deep nesting inside an object") << QByteArray(R"({"type":"call-accepted","x":)") +
                                                              QByteArray(65, '[') + QByteArray(65, ']') + '}';
    }

    void refusesMalformedFrames() {
        QFETCH(QByteArray, frame);
        const auto decoded =
            kelvor::protocol::decodeServerMessage(std::string_view(frame.constData(), frame.size()));
        const auto* error = std::get_if<kelvor::protocol::DecodeError>(&decoded);
        QVERIFY2(error != nullptr, qPrintable(describe(decoded)));
        QVERIFY(!error->description.empty());
    }

    void acceptsNestingUpToTheLimit() {
        const int depth = kelvor::protocol::kMaxNestingDepth - 1;
        const QByteArray frame = QByteArray(R"({"type":"call-accepted","x":)") + QByteArray(depth, '[') +
                                 QByteArray(depth, ']') + '}';
        const auto decoded = kelvor::protocol::decodeServerMessage(frame.toStdString());
        QVERIFY(std::holds_alternative<kelvor::protocol::CallAccepted>(decoded));
    }
};

QTEST_GUILESS_MAIN(TestMessageCodec)
#include "test_message_codec.moc"
