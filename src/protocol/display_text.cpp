#include "protocol/display_text.h"

#include <algorithm>
#include <array>
#include <utility>

namespace kelvor::protocol {

namespace {

// General category Cf and Default_Ignorable_Code_Point as of Unicode 15, the line and paragraph
// separators and U+2800, merged into ascending ranges.
constexpr std::array<std::pair<char32_t, char32_t>, 26> kHiddenCharacters{{
    {0xAD, 0xAD},       {0x34F, 0x34F},     {0x600, 0x605},     {0x61C, 0x61C},     {0x6DD, 0x6DD},
    {0x70F, 0x70F},     {0x890, 0x891},     {0x8E2, 0x8E2},     {0x115F, 0x1160},   {0x17B4, 0x17B5},
    {0x180B, 0x180F},   {0x200B, 0x200F},   {0x2028, 0x202E},   {0x2060, 0x206F},   {0x2800, 0x2800},
    {0x3164, 0x3164},   {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0},   {0xFFF0, 0xFFFB},
    {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A},
    {0xE0000, 0xE0FFF},
}};
// The search below needs ascending ranges apart from each other.
static_assert(std::adjacent_find(kHiddenCharacters.begin(), kHiddenCharacters.end(),
                                 [](const auto& left, const auto& right) {
                                     return right.first <= left.second;
                                 }) == kHiddenCharacters.end());

bool isNoncharacter(char32_t codePoint) {
    return (codePoint >= 0xFDD0 && codePoint <= 0xFDEF) || (codePoint & 0xFFFE) == 0xFFFE;
}

}  // namespace

bool isHiddenCharacter(char32_t codePoint) {
    if (isNoncharacter(codePoint)) {
        return true;
    }
    const auto range =
        std::lower_bound(kHiddenCharacters.begin(), kHiddenCharacters.end(), codePoint,
                         [](const auto& entry, char32_t value) { return entry.second < value; });
    return range != kHiddenCharacters.end() && range->first <= codePoint;
}

}  // namespace kelvor::protocol
