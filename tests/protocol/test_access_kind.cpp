#include "protocol/access_kind.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace {

using kelvor::protocol::accessKindFromWire;
using kelvor::protocol::kAccessKinds;
using kelvor::protocol::wireText;

// The texts are what both sides and older desks match on, and the order is the Connect card's.
TEST(AccessKind, ThreeKindsTravelAsTheirTextsAndBack) {
    std::vector<std::string_view> texts;
    for (const auto kind : kAccessKinds) {
        texts.push_back(wireText(kind));
        EXPECT_EQ(accessKindFromWire(wireText(kind)), kind);
    }
    EXPECT_EQ(texts, (std::vector<std::string_view>{"Remote Desktop", "SSH Terminal", "SFTP File Transfer"}));
}

TEST(AccessKind, AnyOtherTextIsNoKind) {
    for (const std::string_view text : {"", "remote desktop", "Remote  Desktop", " SSH Terminal",
                                        "SSH Terminal ", "SFTP Files", "Telnet"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(accessKindFromWire(text));
    }
}

}  // namespace
