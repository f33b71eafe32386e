#include "app/kelvor_desktop_app.h"

#include <QApplication>
#include <QLabel>
#include <QLocale>

namespace kelvor {

const QString KelvorDesktopApp::kTitle = QStringLiteral("Kelvor \u2014 Connect. Monitor. Control.");

void KelvorDesktopApp::applyApplicationSettings() {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QApplication::setApplicationName(QStringLiteral("Kelvor Atrium"));
}

KelvorDesktopApp::KelvorDesktopApp(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("kelvorDesktopApp"));
    setWindowTitle(kTitle);
    resize(1280, 820);
    setMinimumSize(640, 480);
    setCentralWidget(new QLabel(QStringLiteral("Kelvor Atrium"), this));
}

}  // namespace kelvor
