#include "app/kelvor_desktop_app.h"
#include "services/call_registry.h"
#include "services/device_identity.h"
#include "services/live_media_library.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    // The identity exists on disk, with its Desk ID, before anything is drawn.
    kelvor::DeviceIdentity::instance().load();
    kelvor::KelvorDesktopApp::applyApplicationSettings();
    // Its media library is loaded, off the GUI thread, when the first "Remote Desktop" call is
    // placed or rings.
    kelvor::CallRegistry::instance().setLiveMedia(&kelvor::LiveMediaLibrary::createPeer,
                                                  &kelvor::LiveMediaLibrary::warmUp);
    kelvor::KelvorDesktopApp window;
    window.show();
    return application.exec();
}
