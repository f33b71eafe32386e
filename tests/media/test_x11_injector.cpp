#include "media/input_injector.h"
#include "media/virtual_display.h"

#include <QTest>

// After Qt: Xlib's macros (Status, None) would break its headers.
#include <X11/Xlib.h>

using kelvor::media::InputInjector;
using kelvor::media::makeInputInjector;
using kelvor::test::VirtualDisplay;

namespace {

int g_othersErrors = 0;

int countOthersError(Display*, XErrorEvent*) {
    ++g_othersErrors;
    return 0;
}

}  // namespace

// XTest on a display of the test's own.
class TestX11Injector : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(m_display.start(), "Xvfb did not start"); }

    // An event the X server refuses is taken by the injector: without it Xlib's default handler
    // would end the process. Other connections' errors still reach the handler that was set.
    void refusedEventIsCountedNotFatal() {
        XSetErrorHandler(&countOthersError);
        const std::unique_ptr<InputInjector> injector = makeInputInjector(m_display.name().toStdString());
        QVERIFY(injector != nullptr);
        QCOMPARE(injector->screen().width, 640);
        QCOMPARE(injector->screen().height, 480);
        injector->moveTo(10, 10);
        QVERIFY(injector->flush());

        // No pointer has a button 200: BadValue.
        injector->button(200, true);
        QVERIFY(!injector->flush());
        injector->moveTo(20, 20);
        QVERIFY(injector->flush());
        QCOMPARE(g_othersErrors, 0);

        Display* other = XOpenDisplay(m_display.name().toLatin1().constData());
        QVERIFY(other != nullptr);
        XSetInputFocus(other, static_cast<Window>(0x7fffffff), RevertToNone, CurrentTime);
        XSync(other, False);
        QCOMPARE(g_othersErrors, 1);
        XCloseDisplay(other);
        QVERIFY(XSetErrorHandler(nullptr) == &countOthersError);
    }

private:
    VirtualDisplay m_display;
};

QTEST_GUILESS_MAIN(TestX11Injector)
#include "test_x11_injector.moc"
