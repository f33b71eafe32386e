#include "screens/x_keysyms.h"

#include <QList>
#include <Qt>

#include <array>
#include <utility>

namespace kelvor {

namespace {

constexpr std::array<std::pair<int, std::uint32_t>, 43> kNamedKeys{{
    {Qt::Key_Escape, 0xff1b},    {Qt::Key_Tab, 0xff09},        {Qt::Key_Backtab, 0xff09},
    {Qt::Key_Backspace, 0xff08}, {Qt::Key_Return, 0xff0d},     {Qt::Key_Enter, 0xff8d},
    {Qt::Key_Insert, 0xff63},    {Qt::Key_Delete, 0xffff},     {Qt::Key_Pause, 0xff13},
    {Qt::Key_Print, 0xff61},     {Qt::Key_Home, 0xff50},       {Qt::Key_End, 0xff57},
    {Qt::Key_Left, 0xff51},      {Qt::Key_Up, 0xff52},         {Qt::Key_Right, 0xff53},
    {Qt::Key_Down, 0xff54},      {Qt::Key_PageUp, 0xff55},     {Qt::Key_PageDown, 0xff56},
    {Qt::Key_Shift, 0xffe1},     {Qt::Key_Control, 0xffe3},    {Qt::Key_Meta, 0xffeb},
    {Qt::Key_Alt, 0xffe9},       {Qt::Key_AltGr, 0xfe03},      {Qt::Key_CapsLock, 0xffe5},
    {Qt::Key_NumLock, 0xff7f},   {Qt::Key_ScrollLock, 0xff14}, {Qt::Key_Menu, 0xff67},
    {Qt::Key_Space, 0x20},       {Qt::Key_F1, 0xffbe},         {Qt::Key_F2, 0xffbf},
    {Qt::Key_F3, 0xffc0},        {Qt::Key_F4, 0xffc1},         {Qt::Key_F5, 0xffc2},
    {Qt::Key_F6, 0xffc3},        {Qt::Key_F7, 0xffc4},         {Qt::Key_F8, 0xffc5},
    {Qt::Key_F9, 0xffc6},        {Qt::Key_F10, 0xffc7},        {Qt::Key_F11, 0xffc8},
    {Qt::Key_F12, 0xffc9},       {Qt::Key_SysReq, 0xff15},     {Qt::Key_Clear, 0xff0b},
    {Qt::Key_Super_L, 0xffeb},
}};

// X writes Latin-1 as itself and the rest of Unicode offset by 0x01000000.
std::uint32_t keysymOfCharacter(char32_t character) {
    return character < 0x100 ? character : 0x01000000 + character;
}

bool isPrintable(char32_t character) {
    return (character >= 0x20 && character < 0x7f) || (character >= 0xa0 && character <= 0x10ffff);
}

}  // namespace

std::optional<std::uint32_t> xKeysymFor(int qtKey, const QString& text) {
    for (const auto& [key, keysym] : kNamedKeys) {
        if (key == qtKey) {
            return keysym;
        }
    }
    // The character typed, when it is one (Shift+1 types "!"); with Ctrl held the text is a
    // control character, and the key's own letter is meant.
    const QList<uint> characters = text.toUcs4();
    if (characters.size() == 1 && isPrintable(characters.front())) {
        return keysymOfCharacter(characters.front());
    }
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) {
        return static_cast<std::uint32_t>(qtKey - Qt::Key_A + 'a');
    }
    if (qtKey > 0x20 && qtKey < 0x7f) {
        return static_cast<std::uint32_t>(qtKey);
    }
    return std::nullopt;
}

}  // namespace kelvor
