#include "services/device_identity.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    kelvor::DeviceIdentity::instance().load();
    QWidget window;
    window.show();
    return application.exec();
}
