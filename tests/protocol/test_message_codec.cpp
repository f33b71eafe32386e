#include "protocol/message_codec.h"

#include "protocol/base64.h"
#include "protocol/frame_type.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace kelvor::protocol;

// One line per message, so a table row states the whole expected result.
std::string describe(const Proof& m) {
    return "Proof|" + toBase64(m.publicKey) + "|" + toBase64(m.signature) +
           (m.server ? "|" + m.server->host + ":" + std::to_string(m.server->port) : "");
}
std::string describe(const Challenge& m) {
    return "Challenge|" + toBase64(m.nonce);
}
std::string describe(const CallRequest& m) {
    return "CallRequest|" + m.targetDeskId.text() + "|" + m.callerDeskId.text() + "|" + m.callerName + "|" +
           m.protocol;
}
std::string describe(const AcceptCall& m) {
    return "AcceptCall|" + m.sessionId;
}
std::string describe(const RejectCall& m) {
    return "RejectCall|" + m.sessionId + "|" + m.reason;
}
std::string describe(const HangUp& m) {
    return "HangUp|" + m.sessionId;
}
std::string describe(const Registered& m) {
    return "Registered|" + m.deskId.text() + "|" + m.totalOnline;
}
// The key the server vouches for, when there is one.
std::string vouched(const std::string& key) {
    return key.empty() ? "" : "|key " + toBase64(key);
}
std::string describe(const IncomingCall& m) {
    return "IncomingCall|" + m.sessionId + "|" + m.callerDeskId.text() + "|" + m.callerName + "|" +
           m.protocol + vouched(m.peerPublicKey);
}
std::string describe(const CallingStatus& m) {
    return "CallingStatus|" + m.sessionId + "|" + m.targetDeskId.text() + "|" + m.targetName;
}
std::string describe(const CallAccepted& m) {
    return "CallAccepted|" + m.sessionId.value_or("(none)") + vouched(m.peerPublicKey);
}
std::string describe(const CallRejected& m) {
    return "CallRejected|" + m.sessionId.value_or("(none)") + "|" + m.reason;
}
std::string describe(const CallError& m) {
    return "CallError|" + m.sessionId.value_or("(none)") + "|" + m.message;
}
std::string describe(const PeerLeft& m) {
    return "PeerLeft|" + m.sessionId;
}
std::string describe(const PeerHungUp& m) {
    return "PeerHungUp|" + m.sessionId;
}
std::string describe(const Relayed& m) {
    return "Relayed|" + std::string(typeName(m.type)) + "|" + m.sessionId + "|" + m.text;
}
std::string describe(const Ignored&) {
    return "Ignored";
}
std::string describe(const DecodeError& m) {
    return "DecodeError|" + m.description;
}
std::string describe(const DeskMessage& message) {
    return std::visit([](const auto& m) { return describe(m); }, message);
}
std::string describe(const ServerMessage& message) {
    return std::visit([](const auto& m) { return describe(m); }, message);
}

// The frame that carries a message; the variants' error alternatives have none.
const auto onTheWire = [](const auto& message) -> std::string {
    if constexpr (requires { encode(message); }) {
        return encode(message);
    } else {
        return {};
    }
};

struct Row {
    const char* name;
    std::string actual;
    std::string expected;
};

void expectRows(const std::vector<Row>& rows) {
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.actual, row.expected);
    }
}

// A text frame of exactly `size` bytes that both decoders accept as relayed negotiation.
std::string offerOfSize(std::size_t size) {
    const std::string head = R"({"type":"offer","sessionId":"s-1","sdp":")";
    const std::string tail = R"("})";
    return head + std::string(size - head.size() - tail.size(), 'v') + tail;
}

std::string nested(int depth) {
    return R"({"type":"call-accepted","x":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
}

// The desk's four messages keep these exact bytes; the server's are pinned by the router's tests.
TEST(MessageCodec, DeskEncodesExactBytes) {
    expectRows({
        {"call-request",
         encode(CallRequest{DeskId("824 631 908"), DeskId("111 222 333"), "Office PC", "SSH Terminal"}),
         R"({"type":"call-request","targetDeskId":"824631908","callerDeskId":"111222333",)"
         R"("callerName":"Office PC","protocol":"SSH Terminal"})"},
        {"call-accepted", encode(AcceptCall{"s-1"}), R"({"type":"call-accepted","sessionId":"s-1"})"},
        {"call-rejected", encode(RejectCall{"s-1", ""}),
         R"({"type":"call-rejected","sessionId":"s-1","reason":"Declined by remote user"})"},
        {"hangup", encode(HangUp{"s-1"}), R"({"type":"hangup","sessionId":"s-1"})"},
        {"quotes escaped, non-ASCII kept as UTF-8", encode(HangUp{"a\"b\\c\xc3\xa9"}),
         "{\"type\":\"hangup\",\"sessionId\":\"a\\\"b\\\\c\xc3\xa9\"}"},
        {"invalid UTF-8 becomes U+FFFD", encode(HangUp{"a\xff"}),
         "{\"type\":\"hangup\",\"sessionId\":\"a\xef\xbf\xbd\"}"},
        {"server side too", encode(CallError{"\xc3", std::nullopt}),
         "{\"type\":\"call-error\",\"message\":\"\xef\xbf\xbd\"}"},
        {"call-error of a session", encode(CallError{"No answer.", "s-1"}),
         R"({"type":"call-error","message":"No answer.","sessionId":"s-1"})"},
        {"call-rejected without a session", encode(CallRejected{std::nullopt, ""}),
         R"({"type":"call-rejected","reason":"Declined by remote user"})"},
    });
}

// Every message of both directions, encoded by its sender and decoded by its receiver.
TEST(MessageCodec, RoundTrips) {
    const std::string offer = R"({ "sessionId" : "s-1", "type":"offer","sdp":{"n":1.50}})";
    const std::vector<DeskMessage> fromDesks = {
        Proof{std::string(32, '\x01'), std::string(64, '\xfe'), std::nullopt},
        Proof{std::string(32, '\x01'), std::string(64, '\xfe'), DialledServer{"signal.example.com", 443}},
        CallRequest{DeskId("824631908"), DeskId("111222333"), "Office PC", "SSH Terminal"},
        CallRequest{DeskId("1"), DeskId(""), "B\xc3\xbcro \"PC\"", ""},
        AcceptCall{"s-1"},
        RejectCall{"s-1", "Busy right now"},
        HangUp{"s-1"},
        Relayed{RelayedType::Offer, "s-1", offer},
        Relayed{RelayedType::Answer, "s-1", R"({"type":"answer","sessionId":"s-1"})"},
        Relayed{RelayedType::Candidate, "s-1", R"({"type":"candidate","sessionId":"s-1","c":[1]})"},
        Relayed{RelayedType::Input, "s-1", R"({"type":"input","sessionId":"s-1","key":"a"})"},
        Relayed{RelayedType::Ready, "s-1", R"({"type":"ready","sessionId":"s-1"})"},
    };
    for (const DeskMessage& sent : fromDesks) {
        const std::string frame = std::visit(onTheWire, sent);
        EXPECT_EQ(describe(decodeDeskMessage(frame)), describe(sent)) << frame;
    }

    const std::vector<ServerMessage> fromServer = {
        Challenge{std::string(32, '\0')},
        Registered{DeskId("824631908"), "3"},
        IncomingCall{"s-1", DeskId("111222333"), "Office PC", "SFTP File Transfer", ""},
        IncomingCall{"s-1", DeskId("111222333"), "Office PC", "Remote Desktop", std::string(32, '\x07')},
        CallingStatus{"s-1", DeskId("824631908"), "B\xc3\xbcro"},
        CallAccepted{"s-1", ""},
        CallAccepted{"s-1", std::string(32, '\xfe')},
        CallAccepted{std::nullopt, ""},
        CallRejected{"s-1", "Busy right now"},
        CallRejected{std::nullopt, "Busy right now"},
        CallError{"No answer from desk 999.", "s-1"},
        CallError{"Desk 999 is not online.", std::nullopt},
        PeerLeft{"s-1"},
        PeerHungUp{"s-1"},
        Relayed{RelayedType::Offer, "s-1", offer},
        Relayed{RelayedType::Ready, "s-1", R"({"type":"ready","sessionId":"s-1"})"},
    };
    for (const ServerMessage& sent : fromServer) {
        const std::string frame = std::visit(onTheWire, sent);
        EXPECT_EQ(describe(decodeServerMessage(frame)), describe(sent)) << frame;
    }
}

// Defaults, required members and members of the wrong kind, as a desk reads the server.
TEST(MessageCodec, DeskDecodes) {
    const auto decoded = [](const std::string& frame) {
        return describe(decodeServerMessage(frame));
    };
    std::vector<Row> rows = {
        {"registered, strings", decoded(R"({"type":"registered","deskId":"824631908","totalOnline":"3"})"),
         "Registered|824631908|3"},
        {"registered, other JSON as compact text",
         decoded(R"({"type":"registered","deskId":824631908,"totalOnline":{"a": [1, true]}})"),
         R"(Registered|824631908|{"a":[1,true]})"},
        {"registered, missing and null", decoded(R"({"type":"registered","totalOnline":null})"),
         "Registered|null|null"},

        {"incoming-call, all members",
         decoded(R"({"type":"incoming-call","sessionId":"s1","callerDeskId":"111","callerName":"Lab",)"
                 R"("protocol":"SSH Terminal"})"),
         "IncomingCall|s1|111|Lab|SSH Terminal"},
        {"incoming-call, defaults",
         decoded(R"({"type":"incoming-call","sessionId":"s1","callerDeskId":"111"})"),
         "IncomingCall|s1|111|Remote Device|Remote Desktop"},
        {"incoming-call, null optionals take defaults",
         decoded(R"({"type":"incoming-call","sessionId":"s1","callerDeskId":"111","callerName":null,)"
                 R"("protocol":null})"),
         "IncomingCall|s1|111|Remote Device|Remote Desktop"},
        {"incoming-call without sessionId", decoded(R"({"type":"incoming-call","callerDeskId":"111"})"),
         R"(DecodeError|missing required member "sessionId")"},
        {"incoming-call, null required",
         decoded(R"({"type":"incoming-call","sessionId":"s1","callerDeskId":null})"),
         R"(DecodeError|missing required member "callerDeskId")"},
        {"incoming-call, number required",
         decoded(R"({"type":"incoming-call","sessionId":5,"callerDeskId":"111"})"),
         R"(DecodeError|member "sessionId" is not a string)"},
        {"incoming-call, optional of wrong type",
         decoded(R"({"type":"incoming-call","sessionId":"s1","callerDeskId":"111","protocol":["x"]})"),
         R"(DecodeError|member "protocol" is not a string)"},

        {"calling", decoded(R"({"type":"calling","sessionId":"s2","targetDeskId":"222","targetName":"Srv"})"),
         "CallingStatus|s2|222|Srv"},
        {"calling, default name", decoded(R"({"type":"calling","sessionId":"s2","targetDeskId":"222"})"),
         "CallingStatus|s2|222|Remote Device"},
        {"calling without target", decoded(R"({"type":"calling","sessionId":"s2"})"),
         R"(DecodeError|missing required member "targetDeskId")"},

        // A key that is not one reads as none: the call goes on, its media will not.
        {"incoming-call, vouched key",
         decoded(R"({"type":"incoming-call","sessionId":"s1","callerDeskId":"111","peerPublicKey":")" +
                 toBase64(std::string(32, 'k')) + R"("})"),
         "IncomingCall|s1|111|Remote Device|Remote Desktop|key " + toBase64(std::string(32, 'k'))},
        {"incoming-call, key of 31 bytes",
         decoded(R"({"type":"incoming-call","sessionId":"s1","callerDeskId":"111","peerPublicKey":")" +
                 toBase64(std::string(31, 'k')) + R"("})"),
         "IncomingCall|s1|111|Remote Device|Remote Desktop"},
        {"incoming-call, key not base64",
         decoded(R"({"type":"incoming-call","sessionId":"s1","callerDeskId":"111","peerPublicKey":")" +
                 std::string(44, '*') + R"("})"),
         "IncomingCall|s1|111|Remote Device|Remote Desktop"},
        {"call-accepted, vouched key",
         decoded(R"({"type":"call-accepted","sessionId":"s3","peerPublicKey":")" +
                 toBase64(std::string(32, 'k')) + R"("})"),
         "CallAccepted|s3|key " + toBase64(std::string(32, 'k'))},
        {"call-accepted, key not a string",
         decoded(R"({"type":"call-accepted","sessionId":"s3","peerPublicKey":7})"), "CallAccepted|s3"},
        {"call-accepted, huge key",
         decoded(R"({"type":"call-accepted","sessionId":"s3","peerPublicKey":")" + std::string(60000, 'A') +
                 R"("})"),
         "CallAccepted|s3"},
        {"call-accepted ignores other members",
         decoded(R"({"type":"call-accepted","sessionId":"s3","z":1,"a":{"b":null}})"), "CallAccepted|s3"},
        {"call-accepted, session id not a string", decoded(R"({"type":"call-accepted","sessionId":7})"),
         "CallAccepted|(none)"},
        {"call-accepted without session id", decoded(R"({"type":"call-accepted"})"), "CallAccepted|(none)"},
        {"call-rejected", decoded(R"({"type":"call-rejected","sessionId":"s5","reason":"Busy"})"),
         "CallRejected|s5|Busy"},
        {"call-rejected, default", decoded(R"({"type":"call-rejected"})"),
         "CallRejected|(none)|Declined by remote user"},
        {"call-rejected, wrong type", decoded(R"({"type":"call-rejected","reason":false})"),
         R"(DecodeError|member "reason" is not a string)"},
        {"call-error", decoded(R"({"type":"call-error","message":"Target offline"})"),
         "CallError|(none)|Target offline"},
        {"call-error, default", decoded(R"({"type":"call-error"})"), "CallError|(none)|Call error occurred"},
        {"call-error of a session",
         decoded(R"({"type":"call-error","sessionId":"s5","message":"No answer"})"),
         "CallError|s5|No answer"},
        {"peer-left", decoded(R"({"type":"peer-left","sessionId":"s4"})"), "PeerLeft|s4"},
        {"peer-left, default", decoded(R"({"type":"peer-left"})"), "PeerLeft|"},
        {"hangup", decoded(R"({"type":"hangup","sessionId":"s4"})"), "PeerHungUp|s4"},

        {"something-new", decoded(R"({"type":"something-new","sdp":{"x":1}})"), "Ignored"},
        {"no type", decoded(R"({"sessionId":"s1"})"), "Ignored"},
        {"null type", decoded(R"({"type":null})"), "Ignored"},
        {"type of wrong kind", decoded(R"({"type":7})"), R"(DecodeError|member "type" is not a string)"},
        {"top level array", decoded(R"([{"type":"hangup"}])"), "DecodeError|top level is not an object"},
        {"top level string", decoded(R"("hangup")"), "DecodeError|top level is not an object"},
    };
    // Negotiation reaches the desk as it was sent, with or without a session.
    for (const char* type : {"offer", "answer", "candidate", "input", "ready"}) {
        const std::string frame = R"({"type":")" + std::string(type) + R"(","sdp":{"x":1}})";
        rows.push_back({type, decoded(frame), "Relayed|" + std::string(type) + "||" + frame});
    }
    expectRows(rows);
}

// The answers to a call name their session when they can; a peer that leaves it out, or sends
// something else, must still be heard.
TEST(MessageCodec, AnswersToACallReadTheirSessionIdOnlyFromAString) {
    const std::pair<const char*, std::optional<std::string>> members[] = {
        {R"(,"sessionId":"s9")", "s9"},           {"", std::nullopt},
        {R"(,"sessionId":null)", std::nullopt},   {R"(,"sessionId":7)", std::nullopt},
        {R"(,"sessionId":["s9"])", std::nullopt},
    };
    for (const char* type : {"call-accepted", "call-rejected", "call-error"}) {
        for (const auto& [member, expected] : members) {
            const std::string frame = R"({"type":")" + std::string(type) + '"' + member + "}";
            const ServerMessage message = decodeServerMessage(frame);
            const std::optional<std::string> sessionId =
                std::visit(Overloaded{
                               [](const CallAccepted& m) { return m.sessionId; },
                               [](const CallRejected& m) { return m.sessionId; },
                               [](const CallError& m) { return m.sessionId; },
                               [](const auto&) { return std::optional<std::string>("(not decoded)"); },
                           },
                           message);
            EXPECT_EQ(sessionId, expected) << frame;
        }
    }
}

// What the server reads: wrong optional members read as empty, a missing required one refuses the frame.
TEST(MessageCodec, ServerDecodes) {
    const auto decoded = [](const std::string& frame) {
        return describe(decodeDeskMessage(frame));
    };
    expectRows({
        {"call-request names only what it sends",
         decoded(R"({"type":"call-request","targetDeskId":"222","callerDeskId":"666","callerName":"Forged",)"
                 R"("protocol":"SFTP File Transfer"})"),
         "CallRequest|222|666|Forged|SFTP File Transfer"},
        {"call-request, target as written",
         decoded(R"({"type":"call-request","targetDeskId":"824 631 908"})"), "CallRequest|824 631 908|||"},
        {"call-request, optional members of another kind read as empty",
         decoded(
             R"({"type":"call-request","targetDeskId":"222","callerDeskId":1,"callerName":[],"protocol":3})"),
         "CallRequest|222|||"},
        {"call-request without target", decoded(R"({"type":"call-request","protocol":"x"})"),
         R"(DecodeError|missing required member "targetDeskId")"},
        {"call-request, target not a string", decoded(R"({"type":"call-request","targetDeskId":222})"),
         R"(DecodeError|member "targetDeskId" is not a string)"},
        {"call-accepted", decoded(R"({"type":"call-accepted","sessionId":"s1"})"), "AcceptCall|s1"},
        {"call-accepted without session", decoded(R"({"type":"call-accepted"})"),
         R"(DecodeError|missing required member "sessionId")"},
        {"call-rejected, reason not a string",
         decoded(R"({"type":"call-rejected","sessionId":"s1","reason":1})"), "RejectCall|s1|"},
        {"hangup, session not a string", decoded(R"({"type":"hangup","sessionId":1})"),
         R"(DecodeError|member "sessionId" is not a string)"},
        {"offer without session", decoded(R"({"type":"offer","sdp":"v=0"})"),
         R"(DecodeError|missing required member "sessionId")"},
        {"unknown type", decoded(R"({"type":"status","sessionId":"s1"})"), "Ignored"},
        {"a server message from a desk", decoded(R"({"type":"incoming-call","sessionId":"s1"})"), "Ignored"},
        {"no type", decoded(R"({"sessionId":"s1"})"), R"(DecodeError|missing required member "type")"},
        {"type of wrong kind", decoded(R"({"type":7})"), R"(DecodeError|member "type" is not a string)"},
        {"top level array", decoded(R"([{"type":"hangup"}])"), "DecodeError|top level is not an object"},
    });
}

TEST(MessageCodec, BothDecodersRefuseMalformedFrames) {
    const std::vector<std::pair<const char*, std::string>> frames = {
        {"not JSON", "hello"},
        {"empty", ""},
        {"truncated", R"({"type":"hangup")"},
        {"trailing garbage", R"({"type":"hangup"} x)"},
        {"invalid UTF-8", "{\"type\":\"hangup\",\"sessionId\":\"\xff\"}"},
        {"number out of range", R"({"type":"hangup","sessionId":"s","n":1e999})"},
        {"deep nesting", std::string(100000, '[')},
        {"deep nesting inside an object", nested(kMaxNestingDepth + 1)},
        {"one byte over the size limit", offerOfSize(kMaxFrameBytes + 1)},
    };
    for (const auto& [name, frame] : frames) {
        SCOPED_TRACE(name);
        const ServerMessage atDesk = decodeServerMessage(frame);
        const auto* deskError = std::get_if<DecodeError>(&atDesk);
        ASSERT_NE(deskError, nullptr) << describe(atDesk);
        EXPECT_FALSE(deskError->description.empty());
        const DeskMessage atServer = decodeDeskMessage(frame);
        const auto* serverError = std::get_if<DecodeError>(&atServer);
        ASSERT_NE(serverError, nullptr) << describe(atServer);
        EXPECT_FALSE(serverError->description.empty());
    }
}

// The limits are part of the wire format: 64 levels of nesting and the server's 64 KiB frame.
TEST(MessageCodec, LimitsAreInclusive) {
    EXPECT_EQ(kMaxNestingDepth, 64);
    EXPECT_EQ(kMaxFrameBytes, std::size_t{65536});

    EXPECT_TRUE(std::holds_alternative<CallAccepted>(decodeServerMessage(nested(kMaxNestingDepth - 1))));
    EXPECT_TRUE(std::holds_alternative<DecodeError>(decodeServerMessage(nested(kMaxNestingDepth))));
    const std::string deepOffer =
        R"({"type":"offer","sessionId":"s","x":)" + std::string(63, '[') + std::string(63, ']') + "}";
    EXPECT_TRUE(std::holds_alternative<Relayed>(decodeDeskMessage(deepOffer)));

    for (const std::size_t size : {kMaxFrameBytes - 1, kMaxFrameBytes}) {
        const std::string frame = offerOfSize(size);
        ASSERT_EQ(frame.size(), size);
        EXPECT_TRUE(std::holds_alternative<Relayed>(decodeServerMessage(frame))) << size;
        EXPECT_TRUE(std::holds_alternative<Relayed>(decodeDeskMessage(frame))) << size;
    }
    const auto tooLarge = decodeDeskMessage(offerOfSize(kMaxFrameBytes + 1));
    EXPECT_EQ(describe(tooLarge), "DecodeError|frame larger than 65536 bytes");
}

}  // namespace

namespace {

enum class Side { Desk, Server };

// A frame with one member to bound; '@' stands for its value.
struct BoundedMember {
    Side reader;
    const char* frame;
};

std::string withValue(const char* frame, const std::string& value) {
    std::string text = frame;
    text.replace(text.find('@'), 1, value);
    return text;
}

std::string decodedBy(Side reader, const std::string& frame) {
    return reader == Side::Desk ? describe(decodeServerMessage(frame)) : describe(decodeDeskMessage(frame));
}

}  // namespace

// Every Desk ID and session id, on either side: 64 bytes pass whole, 65 refuse the frame.
TEST(MessageCodec, IdsLongerThanTheBoundRefuseTheFrame) {
    EXPECT_EQ(kMaxIdBytes, std::size_t{64});
    const BoundedMember members[] = {
        {Side::Desk, R"({"type":"registered","deskId":"@","totalOnline":1})"},
        {Side::Desk, R"({"type":"incoming-call","sessionId":"@","callerDeskId":"111"})"},
        {Side::Desk, R"({"type":"incoming-call","sessionId":"s1","callerDeskId":"@"})"},
        {Side::Desk, R"({"type":"calling","sessionId":"@","targetDeskId":"222"})"},
        {Side::Desk, R"({"type":"calling","sessionId":"s1","targetDeskId":"@"})"},
        {Side::Desk, R"({"type":"call-accepted","sessionId":"@"})"},
        {Side::Desk, R"({"type":"call-rejected","sessionId":"@"})"},
        {Side::Desk, R"({"type":"call-error","sessionId":"@"})"},
        {Side::Desk, R"({"type":"peer-left","sessionId":"@"})"},
        {Side::Desk, R"({"type":"hangup","sessionId":"@"})"},
        {Side::Desk, R"({"type":"offer","sessionId":"@"})"},
        {Side::Server, R"({"type":"call-request","targetDeskId":"@"})"},
        {Side::Server, R"({"type":"call-request","targetDeskId":"222","callerDeskId":"@"})"},
        {Side::Server, R"({"type":"call-accepted","sessionId":"@"})"},
        {Side::Server, R"({"type":"call-rejected","sessionId":"@"})"},
        {Side::Server, R"({"type":"hangup","sessionId":"@"})"},
        {Side::Server, R"({"type":"answer","sessionId":"@"})"},
    };
    const std::string longest(kMaxIdBytes, '7');
    for (const BoundedMember& member : members) {
        SCOPED_TRACE(member.frame);
        const std::string atBound = decodedBy(member.reader, withValue(member.frame, longest));
        EXPECT_NE(atBound.find(longest), std::string::npos) << atBound;
        EXPECT_EQ(
            decodedBy(member.reader, withValue(member.frame, longest + "7")).rfind("DecodeError|member ", 0),
            0u);
    }
}

// Names, reasons, messages, kinds of access and the count: 256 bytes pass whole, more are cut.
TEST(MessageCodec, TextsLongerThanTheBoundAreCut) {
    EXPECT_EQ(kMaxTextBytes, std::size_t{256});
    const BoundedMember members[] = {
        {Side::Desk, R"({"type":"registered","deskId":"1","totalOnline":"@"})"},
        {Side::Desk, R"({"type":"incoming-call","sessionId":"s1","callerDeskId":"111","callerName":"@"})"},
        {Side::Desk, R"({"type":"incoming-call","sessionId":"s1","callerDeskId":"111","protocol":"@"})"},
        {Side::Desk, R"({"type":"calling","sessionId":"s1","targetDeskId":"222","targetName":"@"})"},
        {Side::Desk, R"({"type":"call-rejected","reason":"@"})"},
        {Side::Desk, R"({"type":"call-error","message":"@"})"},
        {Side::Server, R"({"type":"call-request","targetDeskId":"222","callerName":"@"})"},
        {Side::Server, R"({"type":"call-request","targetDeskId":"222","protocol":"@"})"},
        {Side::Server, R"({"type":"call-rejected","sessionId":"s1","reason":"@"})"},
    };
    const std::string longest(kMaxTextBytes, 'n');
    for (const BoundedMember& member : members) {
        SCOPED_TRACE(member.frame);
        for (const std::string& value : {longest, longest + "n", longest + std::string(60000, 'n')}) {
            const std::string decoded = decodedBy(member.reader, withValue(member.frame, value));
            EXPECT_NE(decoded.find(longest), std::string::npos) << decoded.substr(0, 80);
            EXPECT_EQ(decoded.find(longest + "n"), std::string::npos) << value.size();
        }
    }
}

// A cut never splits a character, so what is shown of a cut name is still valid UTF-8.
TEST(MessageCodec, CutsEndOnACharacterBoundary) {
    const std::string a3(3, 'a');
    const std::vector<Row> rows = {
        {"fits", std::string(cutAtCharacter("abcd", 4)), "abcd"},
        {"ASCII", std::string(cutAtCharacter("abcde", 4)), "abcd"},
        {"two-byte character across the bound", std::string(cutAtCharacter(a3 + "\xC3\xA9", 4)), a3},
        {"two-byte character at the bound", std::string(cutAtCharacter("aa\xC3\xA9z", 4)), "aa\xC3\xA9"},
        {"three-byte character across the bound", std::string(cutAtCharacter("aa\xE2\x80\xAE", 4)), "aa"},
        {"four-byte character across the bound", std::string(cutAtCharacter("a\xF0\x9F\x98\x80", 4)), "a"},
        {"nothing fits", std::string(cutAtCharacter("\xF0\x9F\x98\x80", 3)), ""},
    };
    expectRows(rows);
    // Through the decoder: 255 ASCII bytes and a two-byte character lose the whole character.
    const auto decoded =
        decodeServerMessage(R"({"type":"call-error","message":")" + std::string(255, 'm') + "\xC3\xA9\"}");
    EXPECT_EQ(describe(decoded), "CallError|(none)|" + std::string(255, 'm'));
}

// Keys, signatures and nonces must be strict base64 of their exact length: anything else is a
// malformed frame, never a shorter or longer value passed on.
TEST(MessageCodec, ProofAndChallengeRefuseBytesOfTheWrongShape) {
    const std::string key = toBase64(std::string(32, 'k'));
    const std::string signature = toBase64(std::string(64, 's'));
    const auto proof = [](const std::string& keyText, const std::string& signatureText) {
        return describe(decodeDeskMessage(R"({"type":"proof","publicKey":")" + keyText +
                                          R"(","signature":")" + signatureText + R"("})"));
    };
    const auto challenge = [](const std::string& nonceText) {
        return describe(decodeServerMessage(R"({"type":"challenge","nonce":")" + nonceText + R"("})"));
    };
    const std::string badKey = R"(DecodeError|member "publicKey" is not base64 of 32 bytes)";
    const std::string badSignature = R"(DecodeError|member "signature" is not base64 of 64 bytes)";
    const std::string badNonce = R"(DecodeError|member "nonce" is not base64 of 32 bytes)";
    expectRows({
        {"well formed", proof(key, signature), "Proof|" + key + "|" + signature},
        {"key of 31 bytes", proof(toBase64(std::string(31, 'k')), signature), badKey},
        {"key of 33 bytes", proof(toBase64(std::string(33, 'k')), signature), badKey},
        {"signature of 63 bytes", proof(key, toBase64(std::string(63, 's'))), badSignature},
        {"signature of 65 bytes", proof(key, toBase64(std::string(65, 's'))), badSignature},
        {"key without padding", proof(key.substr(0, key.size() - 1), signature), badKey},
        {"key in the URL alphabet", proof(std::string(43, '-') + "=", signature), badKey},
        {"stray bits in the last character", proof(key.substr(0, 42) + "b=", signature), badKey},
        {"a blank inside", proof(key.substr(0, 20) + " " + key.substr(21), signature), badKey},
        {"key missing", describe(decodeDeskMessage(R"({"type":"proof","signature":")" + signature + R"("})")),
         R"(DecodeError|missing required base64 member "publicKey")"},
        {"key a number",
         describe(decodeDeskMessage(R"({"type":"proof","publicKey":1,"signature":")" + signature + R"("})")),
         R"(DecodeError|missing required base64 member "publicKey")"},
        {"nonce well formed", challenge(toBase64(std::string(32, 'n'))),
         "Challenge|" + toBase64(std::string(32, 'n'))},
        {"nonce of 16 bytes", challenge(toBase64(std::string(16, 'n'))), badNonce},
        {"nonce of 48 bytes", challenge(toBase64(std::string(48, 'n'))), badNonce},
        {"nonce not base64", challenge(std::string(43, '!') + "="), badNonce},
    });
}

// A proof of the second version names the server the desk dialled, as a host fit for a log line
// and a port a desk can dial; one without a version is of the first.
TEST(MessageCodec, AProofNamesTheServerItsDeskDialled) {
    const std::string keyAndSignature = R"("publicKey":")" + toBase64(std::string(32, 'k')) +
                                        R"(","signature":")" + toBase64(std::string(64, 's')) + "\"";
    const auto proof = [&](const std::string& members) {
        const std::string described =
            describe(decodeDeskMessage(R"({"type":"proof",)" + keyAndSignature + members + "}"));
        return described.starts_with("Proof|") ? described.substr(described.rfind('|') + 1) : described;
    };
    const std::string invalid = "DecodeError|proof names no valid host and port";
    expectRows({
        {"second version", proof(R"(,"version":2,"host":"Signal.Example.com","port":443)"),
         "Signal.Example.com:443"},
        {"an IPv6 address", proof(R"(,"version":2,"host":"::1","port":4001)"), "::1:4001"},
        {"the longest host", proof(R"(,"version":2,"host":")" + std::string(255, 'h') + R"(","port":1)"),
         std::string(255, 'h') + ":1"},
        {"the highest port", proof(R"(,"version":2,"host":"h","port":65535)"), "h:65535"},
        {"first version: no server", proof(""), toBase64(std::string(64, 's'))},
        {"first version named", proof(R"(,"version":1,"host":"h","port":1)"), toBase64(std::string(64, 's'))},
        {"unknown version", proof(R"(,"version":3,"host":"h","port":1)"),
         "DecodeError|unknown proof version 3"},
        {"version as text", proof(R"(,"version":"2","host":"h","port":1)"),
         R"(DecodeError|unknown proof version "2")"},
        {"host missing", proof(R"(,"version":2,"port":1)"), R"(DecodeError|missing required member "host")"},
        {"host empty", proof(R"(,"version":2,"host":"","port":1)"), invalid},
        {"host too long", proof(R"(,"version":2,"host":")" + std::string(256, 'h') + R"(","port":1)"),
         invalid},
        {"host with a blank", proof(R"(,"version":2,"host":"a b","port":1)"), invalid},
        {"host with a line break", proof(R"(,"version":2,"host":"a\nb","port":1)"), invalid},
        {"host not ASCII", proof(R"(,"version":2,"host":"b\u00fcro","port":1)"), invalid},
        {"port missing", proof(R"(,"version":2,"host":"h")"), invalid},
        {"port 0", proof(R"(,"version":2,"host":"h","port":0)"), invalid},
        {"port past the highest", proof(R"(,"version":2,"host":"h","port":65536)"), invalid},
        {"port as text", proof(R"(,"version":2,"host":"h","port":"443")"), invalid},
    });
    EXPECT_EQ(encode(Proof{std::string(32, 'k'), std::string(64, 's'), DialledServer{"127.0.0.1", 4001}}),
              R"({"type":"proof","version":2,"host":"127.0.0.1","port":4001,)" + keyAndSignature + "}");
}

// A proof that the decoder refuses is still told apart from a frame of another kind.
TEST(MessageCodec, FrameTypeReadsTheTypeOfAnyObject) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {R"({"type":"proof","publicKey":"not base64"})", "proof"},
        {R"({"signature":"","type":"proof"})", "proof"},
        {R"({"type":"call-request"})", "call-request"},
        {R"({"type":7})", ""},
        {R"({"kind":"proof"})", ""},
        {R"(["proof"])", ""},
        {"proof", ""},
        {R"({"type":"proof")", ""},
    };
    for (const auto& [frame, type] : cases) {
        EXPECT_EQ(frameType(frame), type) << frame;
    }
}
