// The viewer's input on a Windows host, through SendInput. Plain Win32: no GStreamer or Qt header
// comes in, so the file can be checked on its own with a cross compiler.
#include "media/input_injector.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace kelvor::media {

namespace {

// SendInput's absolute coordinates run from 0 to 65535 across the primary monitor.
constexpr LONG kAbsoluteSpan = 65535;

struct NamedKey {
    std::uint32_t keysym;
    WORD virtualKey;
    // The key sits in the extended block (arrows, Insert/Delete/Home/End/Page, right modifiers).
    bool isExtended;
};

// The X keysyms the viewer sends for keys that are not characters.
constexpr NamedKey kNamedKeys[] = {
    {0xff08, VK_BACK, false},   {0xff09, VK_TAB, false},      {0xff0d, VK_RETURN, false},
    {0xff1b, VK_ESCAPE, false}, {0xffff, VK_DELETE, true},    {0xff50, VK_HOME, true},
    {0xff51, VK_LEFT, true},    {0xff52, VK_UP, true},        {0xff53, VK_RIGHT, true},
    {0xff54, VK_DOWN, true},    {0xff55, VK_PRIOR, true},     {0xff56, VK_NEXT, true},
    {0xff57, VK_END, true},     {0xff63, VK_INSERT, true},    {0xff13, VK_PAUSE, false},
    {0xff14, VK_SCROLL, false}, {0xff61, VK_SNAPSHOT, true},  {0xff67, VK_APPS, true},
    {0xff7f, VK_NUMLOCK, true}, {0xffe5, VK_CAPITAL, false},  {0xffe1, VK_LSHIFT, false},
    {0xffe2, VK_RSHIFT, false}, {0xffe3, VK_LCONTROL, false}, {0xffe4, VK_RCONTROL, true},
    {0xffe9, VK_LMENU, false},  {0xffea, VK_RMENU, true},     {0xffeb, VK_LWIN, true},
    {0xffec, VK_RWIN, true},    {0xff8d, VK_RETURN, true},    {0xffaa, VK_MULTIPLY, false},
    {0xffab, VK_ADD, false},    {0xffad, VK_SUBTRACT, false}, {0xffae, VK_DECIMAL, false},
    {0xffaf, VK_DIVIDE, true},
};

// F1 to F24 are consecutive in both numberings.
constexpr std::uint32_t kKeysymF1 = 0xffbe;
constexpr std::uint32_t kKeysymF24 = 0xffd5;
// The keypad's digits.
constexpr std::uint32_t kKeysymKeypad0 = 0xffb0;
constexpr std::uint32_t kKeysymKeypad9 = 0xffb9;
// Keysyms past this carry a Unicode code point in their low bits.
constexpr std::uint32_t kUnicodeKeysyms = 0x01000000;

struct Key {
    WORD virtualKey = 0;
    bool isExtended = false;
};

// The key of this desk's layout for a keysym; none when no key makes it.
std::optional<Key> keyFor(std::uint32_t keysym) {
    for (const NamedKey& named : kNamedKeys) {
        if (named.keysym == keysym) {
            return Key{named.virtualKey, named.isExtended};
        }
    }
    if (keysym >= kKeysymF1 && keysym <= kKeysymF24) {
        return Key{static_cast<WORD>(VK_F1 + (keysym - kKeysymF1)), false};
    }
    if (keysym >= kKeysymKeypad0 && keysym <= kKeysymKeypad9) {
        return Key{static_cast<WORD>(VK_NUMPAD0 + (keysym - kKeysymKeypad0)), false};
    }
    // Latin-1 keysyms are their code points; the others carry theirs past kUnicodeKeysyms.
    std::uint32_t character = 0;
    if ((keysym >= 0x20 && keysym <= 0x7e) || (keysym >= 0xa0 && keysym <= 0xff)) {
        character = keysym;
    } else if (keysym > kUnicodeKeysyms && keysym - kUnicodeKeysyms <= 0xffff) {
        character = keysym - kUnicodeKeysyms;
    } else {
        return std::nullopt;
    }
    // As on X, the key alone is pressed: the viewer sends its modifiers as keys of their own.
    const SHORT scanned = VkKeyScanW(static_cast<WCHAR>(character));
    if (scanned == -1) {
        return std::nullopt;
    }
    return Key{static_cast<WORD>(LOBYTE(scanned)), false};
}

class WindowsInjector : public InputInjector {
public:
    ScreenSize screen() const override {
        return {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    }

    void moveTo(int x, int y) override {
        const ScreenSize size = screen();
        if (size.isEmpty()) {
            m_isRefused = true;
            return;
        }
        INPUT input{};
        input.type = INPUT_MOUSE;
        input.mi.dx = size.width > 1 ? MulDiv(x, kAbsoluteSpan, size.width - 1) : 0;
        input.mi.dy = size.height > 1 ? MulDiv(y, kAbsoluteSpan, size.height - 1) : 0;
        input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
        send(input);
    }

    // X's numbering: 1 left, 2 middle, 3 right, 4 and 5 the wheel away and towards, 6 and 7 the
    // wheel left and right, 8 back, 9 forward. A wheel notch is a press and a release; the press
    // turns it.
    void button(int button, bool isDown) override {
        INPUT input{};
        input.type = INPUT_MOUSE;
        switch (button) {
            case 1:
                input.mi.dwFlags = isDown ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
                break;
            case 2:
                input.mi.dwFlags = isDown ? MOUSEEVENTF_MIDDLEDOWN : MOUSEEVENTF_MIDDLEUP;
                break;
            case 3:
                input.mi.dwFlags = isDown ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_RIGHTUP;
                break;
            case 4:
            case 5:
            case 6:
            case 7:
                if (!isDown) {
                    return;
                }
                input.mi.dwFlags = button <= 5 ? MOUSEEVENTF_WHEEL : MOUSEEVENTF_HWHEEL;
                input.mi.mouseData =
                    static_cast<DWORD>(button == 4 || button == 7 ? WHEEL_DELTA : -WHEEL_DELTA);
                break;
            case 8:
            case 9:
                input.mi.dwFlags = isDown ? MOUSEEVENTF_XDOWN : MOUSEEVENTF_XUP;
                input.mi.mouseData = button == 8 ? XBUTTON1 : XBUTTON2;
                break;
            default:
                m_isRefused = true;
                return;
        }
        send(input);
    }

    bool key(std::uint32_t keysym, bool isDown) override {
        const std::optional<Key> key = keyFor(keysym);
        if (!key) {
            return false;
        }
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = key->virtualKey;
        input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(key->virtualKey, MAPVK_VK_TO_VSC));
        input.ki.dwFlags = (isDown ? 0 : KEYEVENTF_KEYUP) | (key->isExtended ? KEYEVENTF_EXTENDEDKEY : 0);
        send(input);
        return true;
    }

    // SendInput delivers at once; what it refused (a window of higher integrity in front, a
    // secure desktop) is told here.
    bool flush() override {
        const bool isTaken = !m_isRefused;
        m_isRefused = false;
        return isTaken;
    }

private:
    void send(INPUT& input) {
        if (SendInput(1, &input, sizeof(INPUT)) != 1) {
            m_isRefused = true;
        }
    }

    bool m_isRefused = false;
};

}  // namespace

// One desktop on Windows: the display name is not used.
std::unique_ptr<InputInjector> makeInputInjector(const std::string& /*display*/) {
    return std::make_unique<WindowsInjector>();
}

}  // namespace kelvor::media
