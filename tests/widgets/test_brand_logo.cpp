/*
 * Checks the logo widget with a loadable image, a corrupt one and none at all: which mark it uses,
 * what its two lines of text say and how the mark looks in pixels. Test images are written to
 * temporary folders, and colours are read from a grab of the child named brandMark, with
 * coordinates counted from the drawn square.
 */
#include "theme/animation.h"
#include "widgets/brand_logo.h"

#include <QFile>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

using kelvor::BrandLogo;

namespace {

enum class ImageFile { Missing, Valid, Corrupt };

// Mark geometry as drawn: a 32-pixel square inset by the glow margin.
constexpr int kGlowMargin = 6;
constexpr int kMarkSide = 32;

// Here x and y run from 0 to kMarkSide - 1 within the square; the glow margin is added on top, so
// (0, 0) reads the widget's pixel (6, 6) and the centre, (16, 16), reads (22, 22).
QColor markPixel(BrandLogo& logo, int x, int y) {
    auto* mark = logo.findChild<QWidget*>(QStringLiteral("brandMark"));
    return mark->grab().toImage().pixelColor(kGlowMargin + x, kGlowMargin + y);
}

}  // namespace

// Lets the enum travel through QVariant in addColumn and QFETCH. The macro specialises a Qt
// template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(ImageFile)

class TestBrandLogo : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { kelvor::Animation::setDurationFactor(0); }

    void fallbackOnlyWithoutALoadableImage_data() {
        QTest::addColumn<ImageFile>("file");
        QTest::addColumn<bool>("fallback");
        QTest::newRow("missing") << ImageFile::Missing << true;
        QTest::newRow("not an image") << ImageFile::Corrupt << true;
        QTest::newRow("valid image") << ImageFile::Valid << false;
    }

    void fallbackOnlyWithoutALoadableImage() {
        QFETCH(ImageFile, file);
        QFETCH(bool, fallback);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("kelvor_logo.png"));
        // The corrupt file does exist at the path, so a logo that only looked for the file would
        // fail that row; for the missing row nothing is written.
        if (file == ImageFile::Valid) {
            QImage image(64, 64, QImage::Format_RGB32);
            image.fill(Qt::red);
            QVERIFY(image.save(path));
        } else if (file == ImageFile::Corrupt) {
            QFile text(path);
            QVERIFY(text.open(QIODevice::WriteOnly));
            text.write("not a picture");
        }

        BrandLogo logo(path);
        QCOMPARE(logo.usesFallbackMark(), fallback);
        // The two lines are the same with or without the image, and readable by screen readers.
        auto* word = logo.findChild<QLabel*>(QStringLiteral("brandWord"));
        auto* edition = logo.findChild<QLabel*>(QStringLiteral("brandEdition"));
        QVERIFY(word && edition);
        QCOMPARE(word->text(), QStringLiteral("KELVOR"));
        QCOMPARE(edition->text(), QStringLiteral("ATRIUM"));
        QVERIFY(edition->font().pixelSize() < word->font().pixelSize());
    }

    void fallbackRunsFromBlueBottomLeftToCyanTopRight() {
        BrandLogo logo(QStringLiteral("/nonexistent/kelvor_logo.png"));
        // The samples are (4, 27) and (27, 4), a little way in from the two corners, so that the
        // corner pixels themselves do not decide the result.
        const QColor bottomLeft = markPixel(logo, 4, kMarkSide - 5);
        const QColor topRight = markPixel(logo, kMarkSide - 5, 4);
        // Primary blue has little green; accent cyan has a lot.
        QVERIFY2(bottomLeft.blue() > 200 && bottomLeft.green() < 140, qPrintable(bottomLeft.name()));
        QVERIFY2(topRight.green() > 180 && topRight.blue() > 200, qPrintable(topRight.name()));
    }

    void imageIsClippedToRoundedCorners() {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("logo.png"));
        QImage image(64, 64, QImage::Format_RGB32);
        // The picture is red right into its corners, so a mark that is red in the middle but not
        // at (0, 0) must have been clipped.
        image.fill(Qt::red);
        QVERIFY(image.save(path));
        BrandLogo logo(path);
        QCOMPARE(markPixel(logo, kMarkSide / 2, kMarkSide / 2), QColor(Qt::red));
        QVERIFY(markPixel(logo, 0, 0) != QColor(Qt::red));
    }
};

QTEST_MAIN(TestBrandLogo)
#include "test_brand_logo.moc"
