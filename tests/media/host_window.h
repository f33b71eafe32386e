#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A plain X window over the whole of a host's display, with the keyboard's focus, that notes the
// clicks and the text that reach it: what the viewer's input looks like to a program on the host.
class HostWindow {
public:
    struct Click {
        int button;
        int x;
        int y;
    };

    HostWindow();
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    bool open(const std::string& display);
    // Reads what arrived since.
    void pump();
    // Draws the window's `step`th picture of a square moving across it.
    void drawMoving(int step);
    // Whether the key that makes `keysym` is down on the display now.
    bool isKeyDown(std::uint32_t keysym);

    std::string typed;
    std::vector<Click> clicks;

private:
    struct Connection;
    std::unique_ptr<Connection> m_connection;
};
