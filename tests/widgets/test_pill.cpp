/*
 * Checks that the size PillLook measures for a text agrees with the text it then shows in that
 * space. Each row sets up one look, and the test repeats the check for four font weights.
 */
#include "theme/fonts.h"
#include "widgets/pill_look.h"

#include <QTest>

using kelvor::PillLook;

// A pill measured for its text shows all of it; any narrower and the text is cut.
class TestPill : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the tests, so that the texts are measured with the registered fonts.
    void initTestCase() { kelvor::Fonts::registerShippedFonts(); }

    void measuredWidthShowsTheWholeText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("monospace");
        QTest::addColumn<int>("pixelSize");
        QTest::addColumn<bool>("dot");
        QTest::newRow("latency, monospace 11") << "12ms" << true << 11 << false;
        QTest::newRow("Online with its dot") << "Online" << false << 11 << true;
        QTest::newRow("filter chip") << "Linux (2)" << false << 13 << false;
        QTest::newRow("first filter chip") << "All (4)" << false << 13 << false;
        QTest::newRow("sub-tab") << "History & Recordings (3)" << false << 13 << false;
        QTest::newRow("session pill") << "12 ms \u00B7 60 FPS" << false << 12 << false;
    }

    void measuredWidthShowsTheWholeText() {
        QFETCH(QString, text);
        QFETCH(bool, monospace);
        QFETCH(int, pixelSize);
        QFETCH(bool, dot);
        PillLook look;
        look.monospace = monospace;
        look.pixelSize = pixelSize;
        if (dot) {
            look.dotColour = kelvor::palette::onlineGreen;
        }
        // Weight changes the advance of the glyphs, so the size is measured again for each one.
        for (const QFont::Weight weight : {QFont::Normal, QFont::Medium, QFont::DemiBold, QFont::Bold}) {
            look.weight = weight;
            const QSizeF measured = look.sizeFor(text);
            QCOMPARE(look.shownText(QRectF(QPointF(0, 0), measured), text), text);
            // Three pixels less has to be too narrow: a pill measured at 60 is tried at 57. This
            // keeps the measured width from being generously oversized.
            const QString narrower =
                look.shownText(QRectF(0, 0, measured.width() - 3, measured.height()), text);
            // U+2026 is the ellipsis that marks a cut text.
            QVERIFY2(narrower != text && narrower.endsWith(QChar(0x2026)), qPrintable(narrower));
        }
    }
};

QTEST_MAIN(TestPill)
#include "test_pill.moc"
