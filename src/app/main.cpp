#include "app/kelvor_desktop_app.h"
#include "services/device_identity.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    // The identity exists on disk, with its Desk ID, before anything is drawn.
    kelvor::DeviceIdentity::instance().load();
    kelvor::KelvorDesktopApp::applyApplicationSettings();
    kelvor::KelvorDesktopApp window;
    window.show();
    return application.exec();
}
