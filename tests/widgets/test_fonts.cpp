/*
 * Checks that the font files lie beside the executables and can be registered, that the theme
 * reports the expected family names, and that an icon's name is drawn as a single glyph.
 */
#include "theme/fonts.h"

#include <QDir>
#include <QFontMetrics>
#include <QTest>

using kelvor::Fonts;

class TestFonts : public QObject {
    Q_OBJECT

private slots:
    void shippedBesideTheProgram() {
        // The build copies exactly the faces the program uses next to the executables.
        const QDir folder(Fonts::shippedFontDirectory());
        const QStringList files = folder.entryList(QDir::Files);
        for (const char* name : {"Inter-Regular.otf", "Inter-Black.otf", "MaterialIcons-Regular.ttf",
                                 "JetBrainsMono-Regular.ttf"}) {
            QVERIFY2(files.contains(QLatin1String(name)), name);
        }
        // The number returned has to equal the number of files, so one font that cannot be
        // registered, or a stray file of another kind in the folder, fails the test.
        QCOMPARE(Fonts::registerFontsIn(folder.path()), files.size());
    }

    void familiesResolve() {
        QCOMPARE(Fonts::uiFamily(), QStringLiteral("Inter"));
        QCOMPARE(Fonts::iconFamily(), QStringLiteral("Material Icons"));
        QCOMPARE(Fonts::monospaceFamily(), QStringLiteral("JetBrains Mono"));
        QCOMPARE(Fonts::ui(14, QFont::Black).family(), QStringLiteral("Inter"));
    }

    void iconNamesShapeIntoOneGlyph() {
        // Drawn without ligatures, "desktop_windows" would be fifteen letters wide.
        const QFontMetrics metrics(Fonts::icon(24));
        QVERIFY(metrics.horizontalAdvance(QStringLiteral("desktop_windows")) <= 24);
    }
};

QTEST_MAIN(TestFonts)
#include "test_fonts.moc"
