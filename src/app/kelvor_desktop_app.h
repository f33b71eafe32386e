#pragma once

#include <QMainWindow>

namespace kelvor {

class DesktopShell;

// The application root: the one main window with its title, theme and locale, showing the
// desktop shell as its only home screen. Dialogs and messages open inside it, above the shell.
class KelvorDesktopApp : public QMainWindow {
    Q_OBJECT

public:
    static const QString kTitle;

    // Applies the theme and the locale to the whole application; call once, before building.
    static void applyApplicationSettings();

    // The program's window, on the shared services.
    explicit KelvorDesktopApp(QWidget* parent = nullptr);
    // A window around a given shell (tests hand one built on their own services).
    explicit KelvorDesktopApp(DesktopShell* shell, QWidget* parent = nullptr);

    DesktopShell* shell() const { return m_shell; }

private:
    DesktopShell* m_shell;
};

}  // namespace kelvor
