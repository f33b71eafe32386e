#include "protocol/desk_id.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using kelvor::protocol::DeskId;

struct DeskIdCase {
    const char* name;
    std::string text;
    std::string compact;
    std::string grouped;
};

const DeskIdCase kCases[] = {
    {"nine digits", "824631908", "824631908", "824 631 908"},
    {"already grouped", "824 631 908", "824631908", "824 631 908"},
    {"oddly spaced", " 8246 31908 ", "824631908", "824 631 908"},
    {"eight characters keep their spaces", "12 345 678", "12345678", "12 345 678"},
    {"ten characters", "1234567890", "1234567890", "1234567890"},
    {"empty", "", "", ""},
    {"only spaces", "   ", "", "   "},
    {"nine non-digits are grouped too", "abcdefghi", "abcdefghi", "abc def ghi"},
    {"other characters stay", "1-2_3 4a5", "1-2_34a5", "1-2_3 4a5"},
    // Characters are counted, not bytes: nine two-byte letters are grouped, nine bytes of five
    // letters are not.
    {"nine non-ASCII letters", "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9",
     "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9",
     "\u00e9\u00e9\u00e9 \u00e9\u00e9\u00e9 \u00e9\u00e9\u00e9"},
    {"nine bytes, five characters", "\u00e9\u00e9\u00e9\u00e91", "\u00e9\u00e9\u00e9\u00e91",
     "\u00e9\u00e9\u00e9\u00e91"},
};

TEST(DeskId, CompactAndGroupedForms) {
    for (const DeskIdCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const DeskId id(c.text);
        EXPECT_EQ(id.text(), c.text);
        EXPECT_EQ(id.compact(), c.compact);
        EXPECT_EQ(id.grouped(), c.grouped);
    }
}

// What a desk may register under, taken as written: the server never compacts it.
TEST(DeskId, ValidIsOneToThirtyTwoLettersDigitsDashesAndUnderscores) {
    const std::pair<std::string, bool> cases[] = {
        {"824631908", true},
        {"A_b-9", true},
        {"x", true},
        {std::string(32, 'd'), true},
        {"", false},
        {std::string(33, 'd'), false},
        {"824 631 908", false},
        {" 824631908", false},
        {"1.2", false},
        {"a/b", false},
        {std::string("1\0"
                     "2",
                     3),
         false},
        {"\u00e9", false},
    };
    for (const auto& [text, valid] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(DeskId(text).isValid(), valid);
    }
}

TEST(DeskId, DrawnFormIsNineDigitsTheFirstNotZero) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"824631908", true},  {"100000000", true},   {"999999999", true},  {"012345678", false},
        {"82463190", false},  {"8246319080", false}, {"82463190a", false}, {"824 631 908", false},
        {"-24631908", false}, {"８24631908", false}, {"", false},
    };
    for (const auto& [text, drawn] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(DeskId(text).isDrawnForm(), drawn);
    }
}

TEST(DeskId, SameDeskWhateverTheSpacing) {
    EXPECT_EQ(DeskId("824 631 908"), DeskId("824631908"));
    EXPECT_NE(DeskId("824631908"), DeskId("824631909"));
}

}  // namespace
