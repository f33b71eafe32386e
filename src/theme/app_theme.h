#pragma once

#include <QFont>
#include <QPalette>
#include <QString>

class QApplication;

namespace kelvor {

// The dark look of the whole program: the toolkit palette, one application style sheet for the
// stock controls (fields, scroll bars, menus, tool tips) and the default text font. Built and
// applied once at start-up; painted widgets take their colours from palette.h directly.
struct AppTheme {
    QPalette palette;
    QString styleSheet;
    QFont font;

    // Needs a QGuiApplication (it registers the shipped fonts to pick the text family).
    static AppTheme darkTheme();
    void apply(QApplication& application) const;
};

}  // namespace kelvor
