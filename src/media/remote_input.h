#pragma once

#include "media/input_injector.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace kelvor::media {

// The host's side of the viewer's input: takes its records only while open, injects what is well
// formed and on the screen, counts the rest, and remembers what is held so that closing lets go
// of every key and button (no modifier stays down after the session).
class RemoteInput {
public:
    // Keys held at once beyond this are not pressed.
    static constexpr std::size_t kMaxHeldKeys = 16;

    explicit RemoteInput(InputInjector& injector);
    ~RemoteInput();
    RemoteInput(const RemoteInput&) = delete;
    RemoteInput& operator=(const RemoteInput&) = delete;

    void open();
    // Releases whatever the viewer holds.
    void close();
    bool isOpen() const { return m_isOpen; }
    // One record from the viewer; false when it was dropped.
    bool handle(const std::uint8_t* data, std::size_t size);
    int dropped() const { return m_dropped; }
    // Counts a record that never reached handle().
    void countDropped() { ++m_dropped; }
    // The screen's size when it is not the one last told to the viewer (nothing told counts as
    // different), which it then becomes; none otherwise, and none for a screen that cannot be read.
    std::optional<ScreenSize> takeScreenChange();
    // The size taken last did not reach the viewer: the next take gives it again.
    void forgetToldScreen() { m_toldScreen = {}; }

private:
    bool drop();
    bool inject(const InputEvent& event);

    InputInjector& m_injector;
    bool m_isOpen = false;
    int m_dropped = 0;
    std::vector<std::uint32_t> m_heldKeys;
    std::vector<int> m_heldButtons;
    ScreenSize m_toldScreen;
};

}  // namespace kelvor::media
