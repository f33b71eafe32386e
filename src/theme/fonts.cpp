/*
 * Works out three font family names once per process and builds QFont objects from them. The first
 * request for a family registers the font files beside the program, checks which wanted families
 * exist and keeps the three names in a function-local static; later requests only read it. Files
 * registered after that first request no longer change the names handed out, so an extra folder
 * has to go through registerFontsIn() before any family or font is asked for.
 */
#include "theme/fonts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>

namespace kelvor {

namespace {

const QString kUiFamily = QStringLiteral("Inter");
const QString kIconFamily = QStringLiteral("Material Icons");
const QString kMonospaceFamily = QStringLiteral("JetBrains Mono");

struct ResolvedFamilies {
    QString ui;
    QString icon;
    QString monospace;
};

bool g_registered = false;
// Families that the shipped files brought; when all three are there the costly scan of every
// installed family is skipped.
QStringList g_shippedFamilies;

const ResolvedFamilies& resolvedFamilies() {
    static const ResolvedFamilies families = [] {
        Fonts::registerShippedFonts();
        QStringList available = g_shippedFamilies;
        if (!available.contains(kUiFamily) || !available.contains(kIconFamily) ||
            !available.contains(kMonospaceFamily)) {
            // families() lists registered application fonts along with the installed ones, so it
            // can replace the short list instead of being merged with it.
            available = QFontDatabase::families();
        }
        ResolvedFamilies resolved;
        // The fallback is the application font's family at this moment; a later change of the
        // application font is not followed.
        resolved.ui = available.contains(kUiFamily) ? kUiFamily : QGuiApplication::font().family();
        resolved.icon = available.contains(kIconFamily) ? kIconFamily : QString();
        resolved.monospace = available.contains(kMonospaceFamily)
                                 ? kMonospaceFamily
                                 : QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
        return resolved;
    }();
    return families;
}

}  // namespace

void Fonts::registerShippedFonts() {
    if (g_registered) {
        return;
    }
    // Set before the folder is read, so a missing or empty folder is not tried again.
    g_registered = true;
    registerFontsIn(shippedFontDirectory());
}

int Fonts::registerFontsIn(const QString& directory) {
    const QDir folder(directory);
    int accepted = 0;
    const QStringList files =
        folder.entryList({QStringLiteral("*.otf"), QStringLiteral("*.ttf")}, QDir::Files);
    for (const QString& file : files) {
        const int id = QFontDatabase::addApplicationFont(folder.filePath(file));
        // addApplicationFont() gives -1 for a file it cannot load, which is then left out of the
        // count. Two weights of one family can add its name twice; contains() does not mind.
        if (id >= 0) {
            g_shippedFamilies += QFontDatabase::applicationFontFamilies(id);
            ++accepted;
        }
    }
    return accepted;
}

QString Fonts::shippedFontDirectory() {
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("fonts"));
}

QString Fonts::uiFamily() {
    return resolvedFamilies().ui;
}

QString Fonts::iconFamily() {
    return resolvedFamilies().icon;
}

QString Fonts::monospaceFamily() {
    return resolvedFamilies().monospace;
}

QFont Fonts::ui(int pixelSize, QFont::Weight weight) {
    QFont font(uiFamily());
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QFont Fonts::icon(int pixelSize) {
    QFont font(iconFamily());
    font.setPixelSize(pixelSize);
    // Icons are single ligature glyphs: hinting and kerning only blur or break them.
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(false);
    return font;
}

QFont Fonts::monospace(int pixelSize, QFont::Weight weight) {
    QFont font(monospaceFamily());
    // Steers the toolkit towards a fixed-pitch face if the family itself cannot be matched.
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

}  // namespace kelvor
