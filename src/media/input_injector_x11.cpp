#include "media/input_injector.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <mutex>

namespace kelvor::media {

namespace {

// Xlib has one error handler for the whole process, and its default one ends the process. While a
// trap stands, an error on the trap's connection is counted instead; any other connection's goes
// to the handler that stood before.
class ErrorTrap {
public:
    explicit ErrorTrap(Display* display) : m_lock(mutex()) {
        s_display = display;
        s_errors = 0;
        s_previous = XSetErrorHandler(&ErrorTrap::onError);
    }
    ~ErrorTrap() {
        XSetErrorHandler(s_previous);
        s_display = nullptr;
    }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

    int errors() const { return s_errors; }

private:
    static std::mutex& mutex() {
        static std::mutex shared;
        return shared;
    }
    static int onError(Display* display, XErrorEvent* event) {
        if (display == s_display) {
            ++s_errors;
            return 0;
        }
        return s_previous != nullptr ? s_previous(display, event) : 0;
    }

    std::lock_guard<std::mutex> m_lock;
    static inline Display* s_display = nullptr;
    static inline int s_errors = 0;
    static inline XErrorHandler s_previous = nullptr;
};

class X11Injector : public InputInjector {
public:
    explicit X11Injector(Display* display) : m_display(display) {}
    ~X11Injector() override {
        flush();
        XCloseDisplay(m_display);
    }
    X11Injector(const X11Injector&) = delete;
    X11Injector& operator=(const X11Injector&) = delete;

    ScreenSize screen() const override {
        // The root window follows the resolution; Xlib's own figures are those of the connection's
        // start.
        Window root = 0;
        int x = 0;
        int y = 0;
        unsigned width = 0;
        unsigned height = 0;
        unsigned border = 0;
        unsigned depth = 0;
        const ErrorTrap trap(m_display);
        if (XGetGeometry(m_display, DefaultRootWindow(m_display), &root, &x, &y, &width, &height, &border,
                         &depth) == 0) {
            return {};
        }
        return {static_cast<int>(width), static_cast<int>(height)};
    }
    void moveTo(int x, int y) override { XTestFakeMotionEvent(m_display, -1, x, y, CurrentTime); }
    void button(int button, bool isDown) override {
        XTestFakeButtonEvent(m_display, static_cast<unsigned>(button), isDown ? True : False, CurrentTime);
    }
    bool key(std::uint32_t keysym, bool isDown) override {
        const KeyCode code = XKeysymToKeycode(m_display, keysym);
        if (code == 0) {
            return false;
        }
        XTestFakeKeyEvent(m_display, code, isDown ? True : False, CurrentTime);
        return true;
    }
    bool flush() override {
        // A round trip, so that the server's verdict on what was sent arrives inside the trap.
        const ErrorTrap trap(m_display);
        XSync(m_display, False);
        return trap.errors() == 0;
    }

private:
    Display* m_display;
};

}  // namespace

std::unique_ptr<InputInjector> makeInputInjector(const std::string& display) {
    Display* connection = XOpenDisplay(display.empty() ? nullptr : display.c_str());
    if (connection == nullptr) {
        return nullptr;
    }
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    if (!XTestQueryExtension(connection, &event, &error, &major, &minor)) {
        XCloseDisplay(connection);
        return nullptr;
    }
    return std::make_unique<X11Injector>(connection);
}

}  // namespace kelvor::media
