#pragma once

#include "services/live_media.h"

#include <cstdint>
#include <memory>
#include <string>

namespace kelvor::media {

// Puts the viewer's input on this desk's screen as if it came from its own mouse and keyboard.
// X11 has one (XTest); another system gets its own behind the same calls.
class InputInjector {
public:
    virtual ~InputInjector() = default;
    // The screen's size as it is now (it changes with the resolution).
    virtual ScreenSize screen() const = 0;
    virtual void moveTo(int x, int y) = 0;
    virtual void button(int button, bool isDown) = 0;
    // False when no key of this desk's keyboard makes `keysym`.
    virtual bool key(std::uint32_t keysym, bool isDown) = 0;
    // Sends what was injected on its way; false when the system refused some of it (the refusal
    // is taken here, never left to end the process).
    virtual bool flush() = 0;
};

// The injector for `display` (empty: the environment's); none when it cannot inject there.
std::unique_ptr<InputInjector> makeInputInjector(const std::string& display);

}  // namespace kelvor::media
