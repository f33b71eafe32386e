/*
 * Checks that sanitizedText takes control, invisible and ill-formed characters out of UTF-8 text
 * and cuts what is left at a limit in bytes. The table runs with a limit that none of its rows
 * reaches, so it shows the stripping alone. The second test covers the cut and its order after the
 * stripping.
 */
#include <gtest/gtest.h>

#include <string>

#include "sanitized_text.h"

using kelvor::signal::sanitizedText;

namespace {

// Both texts are written as raw UTF-8 bytes: U+202E, for example, is e2 80 ae. A hex escape takes
// in every hex digit after it, so a literal is split where "Bob" follows one, while the t of "txt"
// ends the escape by itself.
struct TextCase {
    const char* name;
    std::string text;
    std::string expected;
};

// Around each character "Bob" and "txt" show whether it alone was taken out.
const TextCase kCases[] = {
    {"plain text stays", "Bob's PC \xc3\xa9\xe4\xb8\xad", "Bob's PC \xc3\xa9\xe4\xb8\xad"},
    {"C0 and C1 controls", "Bob\n\t\x7f\xc2\x85txt", "Bobtxt"},
    {"ill-formed bytes", "Bob\xff\xc3txt", "Bobtxt"},
    {"soft hyphen U+00AD", "Bob\xc2\xadtxt", "Bobtxt"},
    {"Arabic letter mark U+061C", "Bob\xd8\x9ctxt", "Bobtxt"},
    {"zero-width space, non-joiner, joiner U+200B..U+200D", "Bob\xe2\x80\x8b\xe2\x80\x8c\xe2\x80\x8dtxt",
     "Bobtxt"},
    {"left-to-right and right-to-left marks U+200E, U+200F", "Bob\xe2\x80\x8e\xe2\x80\x8ftxt", "Bobtxt"},
    {"embeddings and overrides U+202A..U+202E",
     "Bob\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad\xe2\x80\xaetxt", "Bobtxt"},
    {"isolates U+2066..U+2069", "Bob\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9txt", "Bobtxt"},
    {"word joiner and invisible operators U+2060..U+2064", "Bob\xe2\x81\xa0\xe2\x81\xa4txt", "Bobtxt"},
    {"byte order mark U+FEFF",
     "\xef\xbb\xbf"
     "Bob\xef\xbb\xbftxt",
     "Bobtxt"},
    {"line and paragraph separators U+2028, U+2029", "Bob\xe2\x80\xa8\xe2\x80\xa9txt", "Bobtxt"},
    {"other format characters: U+0600, U+FFF9, tag U+E0041", "Bob\xd8\x80\xef\xbf\xb9\xf3\xa0\x81\x81txt",
     "Bobtxt"},
    {"combining grapheme joiner U+034F, Hangul fillers U+115F, U+3164, U+FFA0",
     "Bob\xcd\x8f\xe1\x85\x9f\xe3\x85\xa4\xef\xbe\xa0txt", "Bobtxt"},
    {"blank Braille pattern U+2800, variation selectors U+FE0F, U+E0100",
     "Bob\xe2\xa0\x80\xef\xb8\x8f\xf3\xa0\x84\x80txt", "Bobtxt"},
    {"noncharacters U+FDD0, U+FFFF, U+10FFFF", "Bob\xef\xb7\x90\xef\xbf\xbf\xf4\x8f\xbf\xbftxt", "Bobtxt"},
    // Neighbours of the ranges are letters and spaces that must stay.
    {"neighbours stay: U+00AC, U+200A, U+2027, U+202F", "\xc2\xac\xe2\x80\x8a\xe2\x80\xa7\xe2\x80\xaf",
     "\xc2\xac\xe2\x80\x8a\xe2\x80\xa7\xe2\x80\xaf"},
    {"neighbours stay: U+3165, U+2801, U+FE10", "\xe3\x85\xa5\xe2\xa0\x81\xef\xb8\x90",
     "\xe3\x85\xa5\xe2\xa0\x81\xef\xb8\x90"},
    {"the override in a file name", "Bob\xe2\x80\xaetxt.exe", "Bobtxt.exe"},
};

TEST(SanitizedText, KeepsOnlyVisibleWellFormedText) {
    for (const TextCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // With 256 bytes allowed, a difference can only come from stripping.
        EXPECT_EQ(sanitizedText(c.text, 256), c.expected);
    }
}

// Stripped characters take no room, and the cut never splits a character.
TEST(SanitizedText, CutsAtTheLimitOnACharacterBoundary) {
    // The override takes three bytes. Had they counted towards the limit of 3, nothing of "abcd"
    // would have been left.
    EXPECT_EQ(sanitizedText("\xe2\x80\xae"
                            "abcd",
                            3),
              "abc");
    // The last character fills bytes 3 and 4, so a limit of 3 falls inside it and it is dropped
    // whole, leaving two bytes.
    EXPECT_EQ(sanitizedText("ab\xc3\xa9", 3), "ab");
}

}  // namespace
