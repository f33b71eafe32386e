#include "protocol/connection_address.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct AddressCase {
    const char* name;
    std::string host;
    int port;
    std::string deskId;
    std::string deviceName;
    std::string expected;
};

const std::string kId = "824631908";
const std::string kPc = "Office-PC";
const std::string kQuery = "/desktop?deskId=824631908&name=Office-PC&os=windows";

const AddressCase kCases[] = {
    {"loopback, own port", "127.0.0.1", 4001, kId, kPc, "ws://127.0.0.1:4001" + kQuery},
    {"local literal on 443 is secure", "192.168.1.25", 443, kId, kPc, "wss://192.168.1.25" + kQuery},
    {"loopback on 443 is secure", "127.0.0.1", 443, kId, kPc, "wss://127.0.0.1" + kQuery},
    {"remote, other port", "signal.example.com", 8443, kId, kPc, "wss://signal.example.com:8443" + kQuery},
    {"remote on 80 drops the port", "signal.example.com", 80, kId, kPc, "wss://signal.example.com" + kQuery},
    {"localhost on 80", "localhost", 80, kId, kPc, "ws://localhost" + kQuery},
    {"10. literal", "10.0.0.7", 4001, kId, kPc, "ws://10.0.0.7:4001" + kQuery},
    {"192.168. literal", "192.168.1.25", 4001, kId, kPc, "ws://192.168.1.25:4001" + kQuery},
    // Other 192. addresses are public: a server there is reached over TLS.
    {"192.0.2. literal is not local", "192.0.2.1", 4001, kId, kPc, "wss://192.0.2.1:4001" + kQuery},
    {"192.169. literal is not local", "192.169.0.1", 4001, kId, kPc, "wss://192.169.0.1:4001" + kQuery},
    {"172. literal is not local", "172.16.0.4", 4001, kId, kPc, "wss://172.16.0.4:4001" + kQuery},
    // Host names that only look like private addresses are never dialled in clear text.
    {"name starting 10.", "10.example.net", 4001, kId, kPc, "wss://10.example.net:4001" + kQuery},
    {"name starting 192.", "192.168.example.org", 4001, kId, kPc, "wss://192.168.example.org:4001" + kQuery},
    {"loopback prefix of a name", "127.0.0.1.nip.example", 4001, kId, kPc,
     "wss://127.0.0.1.nip.example:4001" + kQuery},
    {"part above 255", "10.0.0.256", 4001, kId, kPc, "wss://10.0.0.256:4001" + kQuery},
    {"three parts", "10.0.1", 4001, kId, kPc, "wss://10.0.1:4001" + kQuery},
    {"localhost is exact", "LOCALHOST", 4001, kId, kPc, "wss://LOCALHOST:4001" + kQuery},
    {"Desk ID loses its spaces", "127.0.0.1", 4001, "824 631 908", kPc, "ws://127.0.0.1:4001" + kQuery},
    {"Desk ID cannot add query keys", "127.0.0.1", 4001, "1&os=linux#x", kPc,
     "ws://127.0.0.1:4001/desktop?deskId=1%26os%3Dlinux%23x&name=Office-PC&os=windows"},
    {"name with space and non-ASCII letter", "127.0.0.1", 4001, kId, "B\xc3\xbcro PC",
     "ws://127.0.0.1:4001/desktop?deskId=824631908&name=B%C3%BCro%20PC&os=windows"},
    {"unreserved marks stay, reserved ones are encoded", "127.0.0.1", 4001, kId, "a-_.!~*'()z&=?/+%:@#",
     "ws://127.0.0.1:4001/desktop?deskId=824631908&name=a-_.!~*'()z%26%3D%3F%2F%2B%25%3A%40%23&os=windows"},
};

TEST(ConnectionAddress, BuildsTheAddress) {
    for (const AddressCase& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kelvor::protocol::connectionAddress(c.host, c.port, kelvor::protocol::DeskId(c.deskId),
                                                      c.deviceName),
                  c.expected);
    }
}

// What a desk writes into the address, the server reads back unchanged.
TEST(ConnectionAddress, TheServerReadsWhatTheDeskWrote) {
    using kelvor::protocol::RegistrationTarget;
    const std::pair<std::string, std::string> kDesks[] = {
        {"824 631 908", "Office-PC"},
        {"1&os=linux#x", "a-_.!~*'()z&=?/+%:@# "},
        {"824631908", "B\xc3\xbcro PC"},
        {"", ""},
    };
    for (const auto& [deskId, name] : kDesks) {
        SCOPED_TRACE(deskId + " / " + name);
        const RegistrationTarget read = kelvor::protocol::readRegistrationTarget(
            kelvor::protocol::registrationTarget(kelvor::protocol::DeskId(deskId), name, "windows"));
        EXPECT_EQ(read.outcome, RegistrationTarget::Outcome::Read);
        EXPECT_EQ(read.deskId, kelvor::protocol::DeskId(deskId).compact());
        EXPECT_EQ(read.name, name);
        EXPECT_EQ(read.os, "windows");
    }
}

}  // namespace
