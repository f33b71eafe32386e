/*
 * Covers the default screen of an X display with one window and collects the input that reaches
 * it. Key presses and clicks stay in the connection's queue until pump() moves them into typed and
 * clicks, so a caller waiting for input has to keep calling it. open() must have succeeded before
 * isKeyDown() or drawMoving() is used, while pump() does nothing without a connection.
 */
#include "host_window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>

struct HostWindow::Connection {
    Display* display = nullptr;
    Window window = 0;
};

HostWindow::HostWindow() : m_connection(std::make_unique<Connection>()) {}

HostWindow::~HostWindow() {
    if (m_connection->display != nullptr) {
        // Closing the connection also destroys the window made through it.
        XCloseDisplay(m_connection->display);
    }
}

bool HostWindow::open(const std::string& display) {
    Display* connection = XOpenDisplay(display.c_str());
    if (connection == nullptr) {
        return false;
    }
    m_connection->display = connection;
    const int screen = DefaultScreen(connection);
    XSetWindowAttributes attributes{};
    // A window manager leaves such a window alone, so open() raises and focuses it itself.
    attributes.override_redirect = True;
    attributes.background_pixel = WhitePixel(connection, screen);
    attributes.event_mask = KeyPressMask | ButtonPressMask | ExposureMask;
    m_connection->window = XCreateWindow(connection, RootWindow(connection, screen), 0, 0,
                                         static_cast<unsigned>(DisplayWidth(connection, screen)),
                                         static_cast<unsigned>(DisplayHeight(connection, screen)), 0,
                                         CopyFromParent, InputOutput, CopyFromParent,
                                         CWOverrideRedirect | CWBackPixel | CWEventMask, &attributes);
    XMapRaised(connection, m_connection->window);
    XSync(connection, False);
    XSetInputFocus(connection, m_connection->window, RevertToParent, CurrentTime);
    XSync(connection, False);
    return true;
}

void HostWindow::pump() {
    Display* connection = m_connection->display;
    // XNextEvent blocks on an empty queue, hence the check before each read.
    while (connection != nullptr && XPending(connection) > 0) {
        XEvent event;
        XNextEvent(connection, &event);
        if (event.type == KeyPress) {
            char text[8] = {};
            KeySym keysym = 0;
            const int length = XLookupString(&event.xkey, text, sizeof text, &keysym, nullptr);
            // A modifier key alone gives length 0 and adds nothing.
            typed.append(text, static_cast<std::size_t>(length));
        } else if (event.type == ButtonPress) {
            clicks.push_back({static_cast<int>(event.xbutton.button), event.xbutton.x, event.xbutton.y});
        }
    }
}

bool HostWindow::isKeyDown(std::uint32_t keysym) {
    char keys[32] = {};
    XQueryKeymap(m_connection->display, keys);
    const KeyCode code = XKeysymToKeycode(m_connection->display, keysym);
    // One bit per keycode: 50 is bit 2 of byte 6. Code 0 means no key makes this keysym.
    return code != 0 && (keys[code / 8] & (1 << (code % 8))) != 0;
}

void HostWindow::drawMoving(int step) {
    Display* connection = m_connection->display;
    const int screen = DefaultScreen(connection);
    constexpr int kSide = 64;
    // At least 1, as it is a divisor below. On a 640 pixel display it is 576, so step 72 starts
    // again at the left.
    const int across = std::max(1, DisplayWidth(connection, screen) - kSide);
    XClearWindow(connection, m_connection->window);
    XFillRectangle(connection, m_connection->window, DefaultGC(connection, screen), (step * 8) % across,
                   kSide, kSide, kSide);
    XFlush(connection);
}
