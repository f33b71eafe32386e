#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

namespace kelvor {

// The three font families of the program: Inter for text, Material Icons for glyphs named by
// ligature ("desktop_windows"), JetBrains Mono for IDs and the console. The font files travel
// beside the program in <applicationDirPath>/fonts; a family that is neither there nor installed
// on the system falls back to the toolkit's default (or, for icons, to drawing nothing).
class Fonts {
public:
    // Registers the shipped font files once; later calls do nothing. Needs a QGuiApplication.
    static void registerShippedFonts();
    // Registers every font file found in the folder; returns how many were accepted.
    static int registerFontsIn(const QString& directory);
    static QString shippedFontDirectory();

    static QString uiFamily();
    // Empty when the icon font is not available.
    static QString iconFamily();
    static QString monospaceFamily();

    static QFont ui(int pixelSize, QFont::Weight weight = QFont::Normal);
    static QFont icon(int pixelSize);
    static QFont monospace(int pixelSize, QFont::Weight weight = QFont::Normal);
};

}  // namespace kelvor
