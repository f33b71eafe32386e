#pragma once

#include <QMainWindow>

namespace kelvor {

// The application root: the one main window with its title, theme and locale, showing the
// desktop shell as its only home screen. Dialogs and messages open inside it, above the shell.
class KelvorDesktopApp : public QMainWindow {
    Q_OBJECT

public:
    static const QString kTitle;

    // Applies the theme and the locale to the whole application; call once, before building.
    static void applyApplicationSettings();

    explicit KelvorDesktopApp(QWidget* parent = nullptr);
};

}  // namespace kelvor
