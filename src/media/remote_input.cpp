#include "media/remote_input.h"

#include "media/input_message.h"

#include <algorithm>

namespace kelvor::media {

namespace {

// X's wheel: each notch is a click of buttons 4 and 5 (vertical) or 6 and 7 (horizontal).
void turnWheel(InputInjector& injector, int notches, int forward, int backward) {
    const int button = notches > 0 ? forward : backward;
    for (int step = 0; step < std::abs(notches); ++step) {
        injector.button(button, true);
        injector.button(button, false);
    }
}

template <typename T>
bool erase(std::vector<T>& held, T value) {
    const auto found = std::find(held.begin(), held.end(), value);
    if (found == held.end()) {
        return false;
    }
    held.erase(found);
    return true;
}

}  // namespace

RemoteInput::RemoteInput(InputInjector& injector) : m_injector(injector) {}

RemoteInput::~RemoteInput() {
    close();
}

void RemoteInput::open() {
    m_isOpen = true;
}

void RemoteInput::close() {
    m_isOpen = false;
    if (m_heldKeys.empty() && m_heldButtons.empty()) {
        return;
    }
    for (const std::uint32_t keysym : m_heldKeys) {
        m_injector.key(keysym, false);
    }
    for (const int button : m_heldButtons) {
        m_injector.button(button, false);
    }
    m_heldKeys.clear();
    m_heldButtons.clear();
    m_injector.flush();
}

bool RemoteInput::drop() {
    ++m_dropped;
    return false;
}

bool RemoteInput::handle(const std::uint8_t* data, std::size_t size) {
    if (!m_isOpen) {
        return drop();
    }
    const std::optional<InputEvent> event = decodeInput(data, size, m_injector.screen());
    // An event the system refused counts as dropped, whatever of it was done.
    if (!event || !inject(*event) || !m_injector.flush()) {
        return drop();
    }
    return true;
}

std::optional<ScreenSize> RemoteInput::takeScreenChange() {
    const ScreenSize screen = m_injector.screen();
    if (screen.isEmpty() || (screen.width == m_toldScreen.width && screen.height == m_toldScreen.height)) {
        return std::nullopt;
    }
    m_toldScreen = screen;
    return screen;
}

bool RemoteInput::inject(const InputEvent& event) {
    switch (event.kind) {
        case InputEvent::Kind::Move:
            m_injector.moveTo(event.x, event.y);
            return true;
        case InputEvent::Kind::ButtonDown:
            if (std::find(m_heldButtons.begin(), m_heldButtons.end(), event.button) != m_heldButtons.end()) {
                return false;
            }
            m_injector.moveTo(event.x, event.y);
            m_injector.button(event.button, true);
            m_heldButtons.push_back(event.button);
            return true;
        case InputEvent::Kind::ButtonUp:
            if (!erase(m_heldButtons, event.button)) {
                return false;
            }
            m_injector.moveTo(event.x, event.y);
            m_injector.button(event.button, false);
            return true;
        case InputEvent::Kind::Wheel:
            m_injector.moveTo(event.x, event.y);
            turnWheel(m_injector, event.wheelY, 4, 5);
            turnWheel(m_injector, event.wheelX, 7, 6);
            return true;
        case InputEvent::Kind::KeyDown:
            if (m_heldKeys.size() >= kMaxHeldKeys ||
                std::find(m_heldKeys.begin(), m_heldKeys.end(), event.keysym) != m_heldKeys.end() ||
                !m_injector.key(event.keysym, true)) {
                return false;
            }
            m_heldKeys.push_back(event.keysym);
            return true;
        case InputEvent::Kind::KeyUp:
            return erase(m_heldKeys, event.keysym) && m_injector.key(event.keysym, false);
    }
    return false;
}

}  // namespace kelvor::media
