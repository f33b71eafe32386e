#include "media/input_injector.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace kelvor::media {

namespace {

class X11Injector : public InputInjector {
public:
    explicit X11Injector(Display* display) : m_display(display) {}
    ~X11Injector() override { XCloseDisplay(m_display); }
    X11Injector(const X11Injector&) = delete;
    X11Injector& operator=(const X11Injector&) = delete;

    ScreenSize screen() const override {
        const int number = DefaultScreen(m_display);
        return {DisplayWidth(m_display, number), DisplayHeight(m_display, number)};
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
    void flush() override { XFlush(m_display); }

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
