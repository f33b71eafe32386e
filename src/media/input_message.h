#pragma once

#include "services/live_media.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

// The viewer's input on the session's data channel: one fixed 16-byte record per event, all
// numbers little-endian. A fixed layout needs no parser, so a hostile record is refused by its
// length and a few range checks before anything reads it.
//
//   0  version (1)        6  button                12-15  keysym
//   1  kind               7  wheel x notches (i8)
//   2-3  x (u16)          8  wheel y notches (i8)
//   4-5  y (u16)          9-11  zero
//
// Kinds 1-6 are InputEvent::Kind, from the viewer; kind 7 (x, y: the screen's size) is the
// host's, telling the viewer where it may point. Fields a kind does not use must be zero.
namespace kelvor::media {

inline constexpr std::size_t kInputMessageSize = 16;
inline constexpr std::uint8_t kInputVersion = 1;

using InputMessage = std::array<std::uint8_t, kInputMessageSize>;

InputMessage encodeInput(const InputEvent& event);
InputMessage encodeScreen(ScreenSize screen);

// An event from the viewer, well formed and on `screen`; none otherwise.
std::optional<InputEvent> decodeInput(const std::uint8_t* data, std::size_t size, ScreenSize screen);
// The host's screen; none for anything else.
std::optional<ScreenSize> decodeScreen(const std::uint8_t* data, std::size_t size);

}  // namespace kelvor::media
