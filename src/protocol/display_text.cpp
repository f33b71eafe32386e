#include "protocol/display_text.h"

#include <algorithm>
#include <array>
#include <utility>

namespace kelvor::protocol {

namespace {

// General category Cf as of Unicode 15, in ascending ranges.
constexpr std::array<std::pair<char32_t, char32_t>, 21> kFormatCharacters{{
    {0xAD, 0xAD},       {0x600, 0x605},     {0x61C, 0x61C},     {0x6DD, 0x6DD},     {0x70F, 0x70F},
    {0x890, 0x891},     {0x8E2, 0x8E2},     {0x180E, 0x180E},   {0x200B, 0x200F},   {0x202A, 0x202E},
    {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
    {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
}};

constexpr char32_t kLineSeparator = 0x2028;
constexpr char32_t kParagraphSeparator = 0x2029;

}  // namespace

bool isHiddenFormatting(char32_t codePoint) {
    if (codePoint == kLineSeparator || codePoint == kParagraphSeparator) {
        return true;
    }
    const auto range =
        std::lower_bound(kFormatCharacters.begin(), kFormatCharacters.end(), codePoint,
                         [](const auto& entry, char32_t value) { return entry.second < value; });
    return range != kFormatCharacters.end() && range->first <= codePoint;
}

}  // namespace kelvor::protocol
