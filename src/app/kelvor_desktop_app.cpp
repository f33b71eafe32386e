/*
 * Sets the application-wide locale, name and theme, and builds the main window around a desktop
 * shell, either a new one or one handed in.
 */
#include "app/kelvor_desktop_app.h"

#include "screens/desktop_shell.h"
#include "theme/app_theme.h"

#include <QApplication>
#include <QLocale>

namespace kelvor {

const QString KelvorDesktopApp::kTitle = QStringLiteral("Kelvor \u2014 Connect. Monitor. Control.");

void KelvorDesktopApp::applyApplicationSettings() {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QApplication::setApplicationName(QStringLiteral("Kelvor Atrium"));
    // The theme needs a QApplication; without one the cast gives null and only the locale and the
    // name are set.
    if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        AppTheme::darkTheme().apply(*application);
    }
}

KelvorDesktopApp::KelvorDesktopApp(QWidget* parent) : KelvorDesktopApp(new DesktopShell, parent) {}

// The window takes ownership of the shell through setCentralWidget, so the shell must be on the
// heap and the caller must not delete it.
KelvorDesktopApp::KelvorDesktopApp(DesktopShell* shell, QWidget* parent)
    : QMainWindow(parent), m_shell(shell) {
    setObjectName(QStringLiteral("kelvorDesktopApp"));
    setWindowTitle(kTitle);
    resize(1280, 820);
    setMinimumSize(720, 520);
    // The shell is the only home screen; dialogs and messages open above it, inside this window.
    setCentralWidget(m_shell);
}

}  // namespace kelvor
