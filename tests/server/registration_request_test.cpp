/*
 * Feeds request targets to parseRegistrationRequest and compares the desk ID, device name and
 * refusal text it returns with a table. The single test walks the table in order and labels a
 * failure with the row's own name. A row with an empty refusal is a request to be accepted, and
 * only for those are the ID and the name compared.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "registration_request.h"

namespace {

struct RegistrationCase {
    const char* name;
    std::string target;
    // Stays empty, like deviceName, in rows that expect a refusal, because neither is compared
    // there.
    std::string deskId;
    std::string deviceName;
    // Empty when the desk may register.
    std::string refusal;
};

// Must stay above kCases: both are initialised at run time in the order written, and the table
// copies this string.
const std::string kBadDeskId = "deskId must be nine digits, the first not 0";

// Expected values are the decoded ones. In "%38246%331908" the escapes %38 and %33 become 8 and 3,
// which gives 824631908. For the name cap, 127 letters and a two-byte character make 129 bytes,
// over the limit of 128, so the whole character goes and 127 bytes remain.
const std::vector<RegistrationCase> kCases = {
    {"as the client sends it", "/desktop?deskId=824631908&name=Office%20PC&os=windows", "824631908",
     "Office PC", ""},
    {"UTF-8 name", "/desktop?deskId=100000001&name=%C3%A9t%C3%A9", "100000001", "\xc3\xa9t\xc3\xa9", ""},
    {"plus stays a plus", "/desktop?deskId=100000001&name=a+b", "100000001", "a+b", ""},
    {"no name", "/desktop?deskId=100000001", "100000001", "Remote Device", ""},
    {"name that is all control characters", "/desktop?deskId=100000001&name=%0A%09", "100000001",
     "Remote Device", ""},
    {"invalid UTF-8 dropped", "/desktop?deskId=100000001&name=%FFa%C3b%E2%82", "100000001", "ab", ""},
    {"overlong and surrogate dropped", "/desktop?deskId=100000001&name=%C0%AFx%ED%A0%80", "100000001", "x",
     ""},
    {"control characters dropped", "/desktop?deskId=100000001&name=a%0D%0Ab%1B%7F%C2%85c", "100000001", "abc",
     ""},
    {"name capped at 128 bytes", std::string("/desktop?deskId=100000001&name=") + std::string(200, 'n'),
     "100000001", std::string(128, 'n'), ""},
    {"cap does not split a character",
     std::string("/desktop?deskId=100000001&name=") + std::string(127, 'n') + "%C3%A9", "100000001",
     std::string(127, 'n'), ""},
    {"first deskId wins", "/desktop?deskId=100000001&deskId=100000002", "100000001", "Remote Device", ""},
    {"encoded deskId", "/desktop?deskId=%38246%331908", "824631908", "Remote Device", ""},
    {"unknown keys ignored", "/desktop?x=1&deskId=500000005&flag", "500000005", "Remote Device", ""},
    {"no deskId", "/desktop?name=PC&os=windows", "", "", "deskId is required"},
    {"no query", "/desktop", "", "", "deskId is required"},
    {"empty deskId", "/desktop?deskId=", "", "", "deskId is required"},
    {"33 characters", std::string("/desktop?deskId=") + std::string(33, 'd'), "", "", kBadDeskId},
    // Each a Desk ID that an old server took, and that no desk draws.
    {"letters", "/desktop?deskId=another_desk-2", "", "", kBadDeskId},
    {"eight digits", "/desktop?deskId=82463190", "", "", kBadDeskId},
    {"ten digits", "/desktop?deskId=8246319080", "", "", kBadDeskId},
    {"first digit 0", "/desktop?deskId=024631908", "", "", kBadDeskId},
    {"nine with a letter", "/desktop?deskId=82463190a", "", "", kBadDeskId},
    {"space in deskId", "/desktop?deskId=824%20631", "", "", kBadDeskId},
    {"NUL in deskId", "/desktop?deskId=1%002", "", "", kBadDeskId},
    {"bad escape", "/desktop?deskId=100000001&name=%G1", "", "", "Malformed query"},
    {"escape cut short", "/desktop?deskId=100000001&name=a%4", "", "", "Malformed query"},
    {"other path", "/desktop/x?deskId=100000001", "", "", "Unknown path"},
    {"root", "/?deskId=100000001", "", "", "Unknown path"},
};

TEST(RegistrationRequest, Parse) {
    for (const RegistrationCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto request = kelvor::signal::parseRegistrationRequest(c.target);
        EXPECT_EQ(request.refusal, c.refusal);
        // The refusal is compared for every row, but a refused request promises nothing here about
        // its other fields.
        if (c.refusal.empty()) {
            EXPECT_EQ(request.deskId, c.deskId);
            EXPECT_EQ(request.name, c.deviceName);
        }
    }
}

}  // namespace
