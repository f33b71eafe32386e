#include "media/input_message.h"

#include <algorithm>

namespace kelvor::media {

namespace {

constexpr std::uint8_t kScreenKind = 7;

void putU16(InputMessage& message, std::size_t at, int value) {
    message[at] = static_cast<std::uint8_t>(value & 0xff);
    message[at + 1] = static_cast<std::uint8_t>((value >> 8) & 0xff);
}

int u16At(const std::uint8_t* data, std::size_t at) {
    return data[at] | (data[at + 1] << 8);
}

std::uint32_t u32At(const std::uint8_t* data, std::size_t at) {
    return static_cast<std::uint32_t>(data[at]) | (static_cast<std::uint32_t>(data[at + 1]) << 8) |
           (static_cast<std::uint32_t>(data[at + 2]) << 16) |
           (static_cast<std::uint32_t>(data[at + 3]) << 24);
}

InputMessage header(std::uint8_t kind) {
    InputMessage message{};
    message[0] = kInputVersion;
    message[1] = kind;
    return message;
}

bool isButton(int button) {
    return (button >= 1 && button <= 3) || button == 8 || button == 9;
}

// Latin-1 characters, the named keys of X's 0xff00 block and ISO_Level3_Shift, and the rest of
// Unicode as X writes it (0x01000000 + code point).
bool isKeysym(std::uint32_t keysym) {
    return (keysym >= 0x20 && keysym <= 0x7e) || (keysym >= 0xa0 && keysym <= 0xff) || keysym == 0xfe03 ||
           (keysym >= 0xff08 && keysym <= 0xffff) || (keysym >= 0x01000100 && keysym <= 0x0110ffff);
}

bool isFramed(const std::uint8_t* data, std::size_t size) {
    return data != nullptr && size == kInputMessageSize && data[0] == kInputVersion && data[9] == 0 &&
           data[10] == 0 && data[11] == 0;
}

}  // namespace

InputMessage encodeInput(const InputEvent& event) {
    InputMessage message = header(static_cast<std::uint8_t>(event.kind));
    putU16(message, 2, event.x);
    putU16(message, 4, event.y);
    message[6] = static_cast<std::uint8_t>(event.button);
    message[7] = static_cast<std::uint8_t>(static_cast<std::int8_t>(event.wheelX));
    message[8] = static_cast<std::uint8_t>(static_cast<std::int8_t>(event.wheelY));
    for (std::size_t byte = 0; byte < 4; ++byte) {
        message[12 + byte] = static_cast<std::uint8_t>((event.keysym >> (8 * byte)) & 0xff);
    }
    return message;
}

InputMessage encodeScreen(ScreenSize screen) {
    InputMessage message = header(kScreenKind);
    putU16(message, 2, screen.width);
    putU16(message, 4, screen.height);
    return message;
}

std::optional<InputEvent> decodeInput(const std::uint8_t* data, std::size_t size, ScreenSize screen) {
    if (!isFramed(data, size) || data[1] < 1 || data[1] > 6) {
        return std::nullopt;
    }
    InputEvent event;
    event.kind = static_cast<InputEvent::Kind>(data[1]);
    event.x = u16At(data, 2);
    event.y = u16At(data, 4);
    event.button = data[6];
    event.wheelX = static_cast<std::int8_t>(data[7]);
    event.wheelY = static_cast<std::int8_t>(data[8]);
    event.keysym = u32At(data, 12);
    const bool isOnScreen = event.x < screen.width && event.y < screen.height;
    const bool hasButton = event.button != 0;
    const bool hasWheel = event.wheelX != 0 || event.wheelY != 0;
    bool isWellFormed = false;
    switch (event.kind) {
        case InputEvent::Kind::Move:
            isWellFormed = isOnScreen && !hasButton && !hasWheel && event.keysym == 0;
            break;
        case InputEvent::Kind::ButtonDown:
        case InputEvent::Kind::ButtonUp:
            isWellFormed = isOnScreen && isButton(event.button) && !hasWheel && event.keysym == 0;
            break;
        case InputEvent::Kind::Wheel:
            isWellFormed = isOnScreen && !hasButton && hasWheel && event.keysym == 0 &&
                           event.wheelX >= -kMaxWheelNotches && event.wheelX <= kMaxWheelNotches &&
                           event.wheelY >= -kMaxWheelNotches && event.wheelY <= kMaxWheelNotches;
            break;
        case InputEvent::Kind::KeyDown:
        case InputEvent::Kind::KeyUp:
            isWellFormed = event.x == 0 && event.y == 0 && !hasButton && !hasWheel && isKeysym(event.keysym);
            break;
    }
    return isWellFormed ? std::optional(event) : std::nullopt;
}

std::optional<ScreenSize> decodeScreen(const std::uint8_t* data, std::size_t size) {
    if (!isFramed(data, size) || data[1] != kScreenKind ||
        std::any_of(data + 6, data + kInputMessageSize, [](std::uint8_t byte) { return byte != 0; })) {
        return std::nullopt;
    }
    const ScreenSize screen{u16At(data, 2), u16At(data, 4)};
    return screen.isEmpty() ? std::nullopt : std::optional(screen);
}

}  // namespace kelvor::media
