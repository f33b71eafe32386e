// This desk's QR codes and link: the values worked out from the Desk ID, the symbols as drawn
// (read back with zbar), the device QR dialog, and what "Download" and "Share" leave behind.
#include "connect_screen_fixture.h"
#include "qr_reader.h"
#include "screens/sections/connect/device_qr.h"
#include "screens/sections/connect/qr_share_dialog.h"
#include "services/protocol_text.h"
#include "support/shown_text.h"
#include "theme/animation.h"
#include "theme/palette.h"
#include "widgets/qr_symbol.h"

#include <QClipboard>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cmath>
#include <memory>

using kelvor::QrShareDialog;
using kelvor::QrSymbol;
using kelvor::test::Screen;
namespace device_qr = kelvor::device_qr;

namespace {

// 52 bytes long, one under the 53 that version 3 holds at level L, so the card's symbol has 29
// modules a side. Two more characters would move it to version 4 and change the sizes checked
// further down.
const QString kCardPayload = QStringLiteral("kelvor://desk/connect?id=824631908&device=macOS-Desk");
// 68 bytes long: too many for version 3, so the dialog and the saved picture use version 4 with 33
// modules a side.
const QString kDialogPayload =
    QStringLiteral("kelvor://desk/connect?id=824631908&device=macOS-Desk&name=Office-Mac");

// Scaled up by whole pixels only, so a module stays one block of one colour.
QStringList readScaled(const QImage& image) {
    // At 1x a thumbnail module is only one or two pixels wide (48 pixels for 29 modules); four
    // times larger, it is four or eight.
    return kelvor::test::readQrCodes(
        image.scaled(image.size() * 4, Qt::IgnoreAspectRatio, Qt::FastTransformation));
}

// Colours other than white and the modules' navy: a module smeared over two pixels shows one.
int blendedPixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor colour = image.pixelColor(x, y);
            // The conditional binds more loosely than && but is evaluated before the addition, so
            // each pixel adds 1 only when it matches neither colour.
            count += colour != kelvor::palette::white && colour != kelvor::palette::qrModule ? 1 : 0;
        }
    }
    return count;
}

// The modules' extent in the picture, in device pixels.
QRect darkArea(const QImage& image) {
    QRect area;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y) == kelvor::palette::qrModule) {
                // Uniting with a null rectangle gives the other one, so the first dark pixel
                // starts the area and later ones stretch it. A picture without dark pixels returns
                // a null rectangle.
                area |= QRect(x, y, 1, 1);
            }
        }
    }
    return area;
}

// Lengths of the runs of one colour along the line y, from x = from up to x = to (excluded).
QList<int> runs(const QImage& image, int y, int from, int to) {
    QList<int> lengths;
    for (int x = from; x < to; ++x) {
        // The test for x == from comes first: it opens the first run before last() is called on
        // the list, and keeps the pixel left of the range from being read. Two white pixels
        // followed by one navy give 2, 1.
        if (x == from || image.pixelColor(x, y) != image.pixelColor(x - 1, y)) {
            lengths.append(0);
        }
        ++lengths.last();
    }
    return lengths;
}

// The symbol fills its side inside the tile's white margin, in two colours only, and each module
// is a block of whole device pixels: the modules of the timing pattern (row 6, alternating
// between the finders) are as wide as the side shared out among the modules, rounded down or up.
void checkModules(const QImage& image, int side, int margin, int modules) {
    // Every length is turned into device pixels before it is compared: a side of 48 at ratio 1.5
    // is 72 pixels. A failed check returns from this function only, so the calling test goes on
    // with its next step, already marked as failed.
    const double ratio = image.devicePixelRatio();
    const auto deviceSide = static_cast<int>(std::lround(side * ratio));
    const auto corner = static_cast<int>(std::lround((kelvor::test::kRenderRoom + margin) * ratio));
    // The finder patterns in three of the corners touch all four edges of a QR symbol, so the
    // extent of the dark pixels is the extent of the whole symbol, whatever the payload.
    QCOMPARE(darkArea(image), QRect(corner, corner, deviceSide, deviceSide));
    QCOMPARE(blendedPixels(image), 0);
    const double pitch = static_cast<double>(deviceSide) / modules;
    const auto at = [&](double module) {
        // Turns a position counted in modules into a device pixel. A half points into the middle
        // of a module: at 1x the card has a pitch of 48 / 29, about 1.66, so at(6.5) is 10 pixels
        // past the corner, inside row 6.
        return corner + static_cast<int>(module * pitch);
    };
    // The scan goes from the middle of module 8 to the middle of the module at modules - 9, both
    // in the timing pattern. With 29 modules these are 8 to 20, which makes 13 runs.
    const QList<int> timing = runs(image, at(6.5), at(8.5), at(modules - 8.5) + 1);
    // The two end runs are cut short because the scan begins and ends inside a module, so they are
    // left out here and in the loop below. For 29 modules 11 whole runs remain, for 33 modules 15.
    QCOMPARE(static_cast<int>(timing.size()) - 2, modules - 18);
    for (qsizetype index = 1; index + 1 < timing.size(); ++index) {
        // With a pitch of 1.66 a module may be 1 or 2 pixels wide; at 2x, 96 / 29 is about 3.31,
        // so 3 or 4. When the pitch is a whole number both bounds agree and only that width
        // passes.
        QVERIFY2(timing.at(index) == static_cast<int>(std::floor(pitch)) ||
                     timing.at(index) == static_cast<int>(std::ceil(pitch)),
                 qPrintable(QStringLiteral("module %1: %2 pixels").arg(index).arg(timing.at(index))));
    }
}

// Clicks the named control and takes the panel now on top. The cast gives null when that panel is
// of another type, so callers check the result before they use it.
QrShareDialog* openDialog(Screen& screen, const QString& opener) {
    QTest::mouseClick(screen.button(opener), Qt::LeftButton);
    return qobject_cast<QrShareDialog*>(screen.modals->topPanel());
}

}  // namespace

// Qt Test finds the private slots by name. A slot ending in _data fills the table for the test it
// is named after, and that test then runs once for each row, with init() called before each run.
class TestDeviceQr : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // The tests look at panels and messages straight after a click, so animations must not
        // take time.
        kelvor::Animation::setDurationFactor(0);
        // Kept because init() overwrites HOME before every run; cleanupTestCase() puts this value
        // back.
        m_previousHome = qgetenv("HOME");
    }

    // Each test has a home folder of its own, whose Downloads folder the messages call "~/Downloads".
    void init() {
        // Assigning the new folder destroys the previous QTemporaryDir, which deletes its folder
        // from disk, so files saved by one run can't be found by the next. HOME is pointed at the
        // new folder right after.
        m_home = std::make_unique<QTemporaryDir>();
        qputenv("HOME", m_home->path().toLocal8Bit());
    }

    void cleanupTestCase() { qputenv("HOME", m_previousHome); }

    void valuesFollowTheDeskId_data() {
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("compact");
        QTest::newRow("grouped") << "824 631 908"
                                 << "824631908";
        QTest::newRow("ungrouped, not nine digits") << "12345"
                                                    << "12345";
        // Compacting doesn't validate: the letter and the hyphen stay, and just the spaces at the
        // ends and in the middle are dropped.
        QTest::newRow("only spaces go") << " 12 34-x "
                                        << "1234-x";
    }

    void valuesFollowTheDeskId() {
        QFETCH(QString, shown);
        QFETCH(QString, compact);
        // The ID is compacted once, and the functions below all receive the compact form. The
        // grouped form shown to people would put spaces into the payloads, the link and the file
        // name.
        const QString deskId = kelvor::compactDeskId(shown);
        QCOMPARE(deskId, compact);
        QCOMPARE(device_qr::cardPayload(deskId),
                 "kelvor://desk/connect?id=" + compact + "&device=macOS-Desk");
        QCOMPARE(device_qr::dialogPayload(deskId),
                 "kelvor://desk/connect?id=" + compact + "&device=macOS-Desk&name=Office-Mac");
        // A second argument replaces the base of the link; the call after it leaves that out and
        // gets the default base.
        QCOMPARE(device_qr::connectionLink(deskId, QStringLiteral("https://link.test")),
                 "https://link.test/connect?id=" + compact);
        QCOMPARE(device_qr::connectionLink(deskId), "https://kelvor.example/connect?id=" + compact);
        // This function builds a name from whatever ID it is given, here even from "1234-x". The
        // nine-digit rule is checked through the download itself, in
        // downloadRefusesIdsThatNameNoFile().
        QCOMPARE(device_qr::downloadFileName(deskId), "Kelvor-Desk-" + compact + ".png");
        QCOMPARE(device_qr::shareMessage(deskId).text,
                 "Connection link copied: https://kelvor.example/connect?id=" + compact);
    }

    // The smallest version at level L, never raised to a stronger level when it would fit.
    void symbolsKeepLevelLowAndTheSmallestVersion_data() {
        QTest::addColumn<QString>("payload");
        QTest::addColumn<int>("version");
        QTest::newRow("card payload") << kCardPayload << 3;
        QTest::newRow("dialog payload") << kDialogPayload << 4;
        QTest::newRow("short: room for level H, kept at L") << "kelvor" << 1;
        // This row and the next stand on both sides of a capacity limit, so an error of one byte
        // in choosing the version fails one of them.
        QTest::newRow("53 bytes: the most version 3 holds") << QString(53, QLatin1Char('a')) << 3;
        QTest::newRow("54 bytes") << QString(54, QLatin1Char('a')) << 4;
    }

    void symbolsKeepLevelLowAndTheSmallestVersion() {
        QFETCH(QString, payload);
        QFETCH(int, version);
        const QrSymbol symbol = QrSymbol::encode(payload);
        QCOMPARE(symbol.version(), version);
        // Version 1 has 21 modules a side and each further version adds four, so version 3 has 29
        // and version 4 has 33.
        QCOMPARE(symbol.size(), 17 + 4 * version);
        QCOMPARE(symbol.errorCorrectionLevel(), QrSymbol::kLevelLow);
        QCOMPARE(kelvor::test::readQrCodes(symbol.toImage(4, 4)), QStringList{payload});
    }

    void payloadBeyondVersion40DrawsNothing() {
        // Version 40 at level L holds 2953 bytes at most. Encoding 3000 gives an empty symbol, and
        // placing that gives an empty rectangle, so a caller has nothing to draw.
        const QrSymbol symbol = QrSymbol::encode(QString(3000, QLatin1Char('a')));
        QVERIFY(symbol.isEmpty());
        QVERIFY(symbol.placement(QPoint(0, 0), 130).isEmpty());
    }

    void placementFillsTheSide_data() {
        QTest::addColumn<int>("side");
        QTest::addColumn<int>("payloadBytes");
        QTest::addColumn<QRect>("placed");
        // 53 bytes make 29 modules a side (version 3), 68 bytes 33 (version 4); the origin is (4, 4).
        QTest::newRow("thumbnail") << 48 << 53 << QRect(4, 4, 48, 48);
        // 96 pixels for 29 modules don't divide evenly, yet the whole side is filled: the
        // remainder goes into some of the modules, not into a wider margin.
        QTest::newRow("thumbnail at 2x") << 96 << 53 << QRect(4, 4, 96, 96);
        QTest::newRow("dialog") << 130 << 68 << QRect(4, 4, 130, 130);
        QTest::newRow("one pixel a module") << 33 << 68 << QRect(4, 4, 33, 33);
        // A module can't be narrower than one pixel, so 29 modules need 29 pixels where 20 are
        // offered. The 9 extra pixels are shared between both sides: the origin moves back by 4,
        // from 4 to 0, and the symbol stays centred.
        QTest::newRow("too small: one pixel a module") << 20 << 53 << QRect(4 - 4, 4 - 4, 29, 29);
    }

    void placementFillsTheSide() {
        QFETCH(int, side);
        QFETCH(int, payloadBytes);
        QFETCH(QRect, placed);
        const QrSymbol symbol = QrSymbol::encode(QString(payloadBytes, QLatin1Char('a')));
        QCOMPARE(symbol.placement(QPoint(4, 4), side), placed);
        // The picture has exactly the size of the placed rectangle, so it can be drawn there
        // without scaling, which would blur the modules.
        QCOMPARE(symbol.toPixels(side).size(), placed.size());
    }

    // Both symbols fill their sides and read back as their payloads at any pixel ratio, in two
    // colours and whole pixels; at 1x zbar reads them as they stand, unscaled.
    void widgetsDrawReadableCrispSymbols_data() {
        QTest::addColumn<double>("ratio");
        QTest::newRow("1x") << 1.0;
        // The hard case: 48 becomes 72 device pixels, about 2.48 a module, so neighbouring modules
        // must differ in width to stay on whole pixels.
        QTest::newRow("1.5x") << 1.5;
        QTest::newRow("2x") << 2.0;
        QTest::newRow("3x") << 3.0;
    }

    void widgetsDrawReadableCrispSymbols() {
        QFETCH(double, ratio);
        Screen screen;
        auto* thumbnail = screen.find<QWidget>(QStringLiteral("qrThumbnail"));
        // The symbol's side of 48 with a white margin of 4 on each side; checkModules() below gets
        // the same two numbers.
        QCOMPARE(thumbnail->size(), QSize(56, 56));
        const QImage card = kelvor::test::renderOnWhite(thumbnail, ratio);
        QCOMPARE(readScaled(card), QStringList{kCardPayload});
        if (ratio == 1.0) {
            QCOMPARE(kelvor::test::readQrCodes(card), QStringList{kCardPayload});
        }
        checkModules(card, 48, 4, 29);

        QrShareDialog* dialog = openDialog(screen, QStringLiteral("viewQrLink"));
        QVERIFY(dialog != nullptr);
        auto* symbol = dialog->findChild<QWidget*>(QStringLiteral("qrDialogSymbol"));
        // A side of 130 with a margin of 12 on each side, again the numbers given to
        // checkModules().
        QCOMPARE(symbol->size(), QSize(154, 154));
        const QImage large = kelvor::test::renderOnWhite(symbol, ratio);
        QCOMPARE(readScaled(large), QStringList{kDialogPayload});
        if (ratio == 1.0) {
            QCOMPARE(kelvor::test::readQrCodes(large), QStringList{kDialogPayload});
        }
        checkModules(large, 130, 12, 33);
    }

    void thumbnailFollowsTheDeskId() {
        Screen screen;
        // The section already exists with its first ID, so the thumbnail has to encode its symbol
        // anew when the ID changes.
        screen.section->setDeskId(QStringLiteral("12345"));
        const QImage card =
            kelvor::test::renderOnWhite(screen.find<QWidget>(QStringLiteral("qrThumbnail")), 2.0);
        QCOMPARE(readScaled(card),
                 QStringList{QStringLiteral("kelvor://desk/connect?id=12345&device=macOS-Desk")});
    }

    // The link and the thumbnail open the same dialog; each way out closes it, and only Share and
    // Download then show their message, once the dialog is gone.
    void dialogOpensAndCloses_data() {
        QTest::addColumn<QString>("opener");
        QTest::addColumn<QString>("way");
        QTest::addColumn<QString>("message");
        const QString saved = QStringLiteral("QR Code saved to ~/Downloads/Kelvor-Desk-824631908.png");
        const QString copied =
            QStringLiteral("Connection link copied: https://kelvor.example/connect?id=824631908");
        QTest::newRow("link, Share") << "viewQrLink"
                                     << "qrDialogShareButton" << copied;
        QTest::newRow("thumbnail, Download") << "qrThumbnail"
                                             << "qrDialogDownloadButton" << saved;
        // An empty message stands for "nothing shown": the test compares it with currentText(),
        // which must then be empty too.
        QTest::newRow("link, cross") << "viewQrLink"
                                     << "dialogCloseButton" << QString();
        QTest::newRow("thumbnail, backdrop") << "qrThumbnail"
                                             << "backdrop" << QString();
    }

    void dialogOpensAndCloses() {
        QFETCH(QString, opener);
        QFETCH(QString, way);
        QFETCH(QString, message);
        Screen screen;
        // Set to the Downloads folder inside this run's HOME, so the picture lands in the
        // temporary home and the message can use the short "~/Downloads" form.
        screen.section->setDownloadsFolder(homeDownloads());
        QrShareDialog* dialog = openDialog(screen, opener);
        QVERIFY(dialog != nullptr);
        QVERIFY(screen.modals->isDismissible(dialog));
        QCOMPARE(dialog->accessibleName(), QStringLiteral("Device QR Code"));
        QCOMPARE(kelvor::test::shownText(dialog, QStringLiteral("qrDialogDeskId")),
                 QStringLiteral("824 631 908"));
        QVERIFY(dialog->width() <= 380 && dialog->height() <= 520);

        // The count of open dialogs is taken at the moment the message is announced, as reading it
        // afterwards couldn't tell which came first. It stays at -1 if no message comes, and 0
        // shows that the dialog had closed before.
        int openWhenShown = -1;
        connect(screen.messages, &kelvor::TransientMessages::messageShown, this,
                [&] { openWhenShown = screen.modals->count(); });
        kelvor::test::leave(dialog, way);
        QCOMPARE(screen.modals->count(), 0);
        QCOMPARE(screen.messages->currentText(), message);
        if (!message.isEmpty()) {
            QCOMPARE(openWhenShown, 0);
        }
    }

    // The message names the folder written: "~/Downloads" in the home folder, a moved Downloads
    // folder in full.
    void downloadWritesThePicture_data() {
        QTest::addColumn<bool>("earlierFile");
        QTest::addColumn<bool>("inHome");
        QTest::newRow("folder made") << false << true;
        QTest::newRow("earlier file replaced") << true << true;
        QTest::newRow("Downloads moved out of the home folder") << false << false;
    }

    void downloadWritesThePicture() {
        QFETCH(bool, earlierFile);
        QFETCH(bool, inHome);
        QTemporaryDir elsewhere;
        const QString folder =
            inHome ? homeDownloads() : QDir(elsewhere.path()).filePath(QStringLiteral("My Downloads"));
        // Neither folder exists yet in a fresh temporary directory, so unless the block below
        // makes it, the download has to create it.
        const QString file = QDir(folder).filePath(QStringLiteral("Kelvor-Desk-824631908.png"));
        if (earlierFile) {
            QVERIFY(QDir().mkpath(folder));
            QFile old(file);
            QVERIFY(old.open(QIODevice::WriteOnly));
            // These bytes are no picture, so a QR code read back from the same file shows that the
            // download replaced them. The file is closed at the end of this block, before the
            // download starts.
            old.write(QByteArray(100000, 'x'));
        }
        Screen screen;
        screen.section->setDownloadsFolder(folder);
        QTest::mouseClick(screen.button(QStringLiteral("downloadQrChip")), Qt::LeftButton);

        const QImage written(file);
        QVERIFY(!written.isNull());
        // Eight pixels a module, a quiet zone of four modules each side.
        QCOMPARE(written.size(), QSize((33 + 8) * 8, (33 + 8) * 8));
        // The saved picture carries the longer dialog payload, with the name, although the dialog
        // was never opened here.
        QCOMPARE(kelvor::test::readQrCodes(written), QStringList{kDialogPayload});
        // The exact list also shows that no second file, such as a temporary one, is left beside
        // the picture.
        QCOMPARE(QDir(folder).entryList(QDir::Files),
                 QStringList{QStringLiteral("Kelvor-Desk-824631908.png")});

        // A copy, not a reference: its text is compared again after the wait, when the message on
        // show is about to go.
        const kelvor::TransientMessage shown = *screen.messages->current();
        QCOMPARE(shown.text, inHome ? QStringLiteral("QR Code saved to ~/Downloads/Kelvor-Desk-824631908.png")
                                    : "QR Code saved to " + QDir::toNativeSeparators(file));
        QVERIFY(shown.floating);
        QCOMPARE(shown.borderColour, kelvor::palette::onlineGreen);
        QCOMPARE(shown.iconColour, kelvor::palette::onlineGreen);
        QCOMPARE(shown.iconName, QStringLiteral("check_circle"));
        // Shown for 3 s, then gone.
        QCOMPARE(screen.messages->currentDurationMs(), 3000);
        // After 2.8 s the message must still be there, and it then has up to one more second to
        // vanish. The slack keeps a slow machine from failing the test.
        QTest::qWait(2800);
        QCOMPARE(screen.messages->currentText(), shown.text);
        QTRY_COMPARE_WITH_TIMEOUT(screen.messages->currentText(), QString(), 1000);
    }

    void failedDownloadSaysSo_data() {
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("folder blocked by a file") << false;
        QTest::newRow("read-only folder") << true;
    }

    void failedDownloadSaysSo() {
        QFETCH(bool, readOnly);
        QTemporaryDir home;
        QString folder = QDir(home.path()).filePath(QStringLiteral("Downloads"));
        if (readOnly) {
            QVERIFY(QDir().mkpath(folder));
            // Only the write permissions are missing. The execute bits stay, so the folder can
            // still be entered and its files looked up.
            QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                                      QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
            QFile probe(QDir(folder).filePath(QStringLiteral("probe")));
            // Some users, such as root on Unix, write despite the permission bits. The save would
            // then succeed, so the row is skipped.
            if (probe.open(QIODevice::WriteOnly)) {
                QSKIP("this user writes into read-only folders");
            }
        } else {
            // A plain file now has the name the folder needs, so the folder can neither be created
            // nor written into.
            QFile blocker(folder);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        Screen screen;
        screen.section->setDownloadsFolder(folder);
        QSignalSpy shownMessages(screen.messages, &kelvor::TransientMessages::messageShown);
        QTest::mouseClick(screen.button(QStringLiteral("downloadQrChip")), Qt::LeftButton);

        const QString path =
            QDir::toNativeSeparators(QDir(folder).filePath(QStringLiteral("Kelvor-Desk-824631908.png")));
        // Exactly one message: a failed save must not announce a success before or after it.
        QCOMPARE(shownMessages.size(), 1);
        QCOMPARE(screen.messages->currentText(), "Could not save the QR code to " + path);
        QCOMPARE(screen.messages->current()->background, kelvor::palette::connectingOrange);
        QVERIFY(!QFile::exists(path));
        if (readOnly) {
            // Write access is given back before home goes out of scope and removes its folder.
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
    }

    // Only a nine-digit Desk ID names the file. Any other, from a damaged identity file (a path,
    // a drive, other digits, too long to draw), writes nothing anywhere and says so in orange.
    void downloadRefusesIdsThatNameNoFile_data() {
        QTest::addColumn<QString>("deskId");
        QTest::newRow("parent folder") << "../../../x";
        // Like the backslash and drive rows, this ID has nine characters, so a check of the length
        // alone would let it through.
        QTest::newRow("separator") << "824/31908";
        QTest::newRow("backslash") << "824\\31908";
        QTest::newRow("drive") << "C:4631908";
        QTest::newRow("eight digits") << "82463190";
        QTest::newRow("ten digits") << "8246319080";
        // Nine characters that count as digits in Unicode but are not 0 to 9, so a test with
        // QChar::isDigit() would accept them.
        QTest::newRow("other digits")
            << QString::fromUtf16(u"\u0968\u0968\u0968\u0968\u0968\u0968\u0968\u0968\u0968");
        // This ID gets the same nine-digit message as the others, not one about drawing.
        QTest::newRow("too long to draw") << QString(3000, QLatin1Char('8'));
    }

    void downloadRefusesIdsThatNameNoFile() {
        QFETCH(QString, deskId);
        // The section is built with the bad ID from the start, so showing the screen has to cope
        // with it as well.
        Screen screen(deskId);
        screen.section->setDownloadsFolder(homeDownloads());
        QTest::mouseClick(screen.button(QStringLiteral("downloadQrChip")), Qt::LeftButton);
        QCOMPARE(screen.messages->currentText(),
                 QStringLiteral("Could not save the QR code: this desk's ID is not 9 digits"));
        QCOMPARE(screen.messages->current()->background, kelvor::palette::connectingOrange);
        QStringList written;
        // Walks the whole temporary home, hidden entries and folders included, so even an empty
        // Downloads folder left behind would fail the comparison.
        for (QDirIterator file(m_home->path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                               QDirIterator::Subdirectories);
             file.hasNext();) {
            written << file.next();
        }
        QCOMPARE(written, QStringList());
    }

    // An empty symbol is never written as a blank picture.
    void emptySymbolWritesNothing() {
        const QString path = QDir(m_home->path()).filePath(QStringLiteral("blank.png"));
        QVERIFY(!device_qr::writeQrPicture(QrSymbol(), path));
        QVERIFY(!QFile::exists(path));
        // Writing a real symbol to the same path succeeds, which shows that the refusal above came
        // from the empty symbol and not from the path.
        QVERIFY(device_qr::writeQrPicture(QrSymbol::encode(kCardPayload), path));
        QCOMPARE(kelvor::test::readQrCodes(QImage(path)), QStringList{kCardPayload});
    }

    void shareCopiesTheLink() {
        Screen screen;
        // The clipboard outlives a single test, so a link left there earlier could pass for the
        // one copied here.
        QApplication::clipboard()->clear();
        QTest::mouseClick(screen.button(QStringLiteral("shareChip")), Qt::LeftButton);
        QCOMPARE(QApplication::clipboard()->text(),
                 QStringLiteral("https://kelvor.example/connect?id=824631908"));
        // A reference is enough here, as nothing waits or runs the event loop before the last
        // check.
        const kelvor::TransientMessage& shown = *screen.messages->current();
        QCOMPARE(shown.text,
                 QStringLiteral("Connection link copied: https://kelvor.example/connect?id=824631908"));
        QCOMPARE(shown.background, kelvor::palette::primaryBlue);
        QVERIFY(shown.floating);
        QCOMPARE(screen.messages->currentDurationMs(), 4000);
    }

private:
    // Call this from test bodies only: Qt Test runs the _data slots before init(), when m_home is
    // still null or belongs to the run before.
    QString homeDownloads() const { return QDir(m_home->path()).filePath(QStringLiteral("Downloads")); }

    QByteArray m_previousHome;
    std::unique_ptr<QTemporaryDir> m_home;
};

// Provides main() with the application object that widgets need. The moc file is included because
// a class with Q_OBJECT is declared in this source file rather than in a header.
QTEST_MAIN(TestDeviceQr)
#include "test_device_qr.moc"
