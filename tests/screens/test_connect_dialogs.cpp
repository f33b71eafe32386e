// The import QR dialog and the unattended access dialog of the Connect screen: what each way
// out of them changes, and what it shows.
#include "connect_screen_fixture.h"
#include "screens/sections/connect/import_qr_dialog.h"
#include "screens/sections/connect/qr_import.h"
#include "screens/sections/connect/saved_devices.h"
#include "screens/sections/connect/unattended_access_dialog.h"
#include "support/shown_text.h"
#include "theme/animation.h"
#include "theme/palette.h"
#include "widgets/switch_toggle.h"

#include <QAccessible>
#include <QSignalSpy>

using kelvor::ImportQrDialog;
using kelvor::UnattendedAccessDialog;
using kelvor::test::leave;
using kelvor::test::Screen;

// Each test builds a fresh screen, opens a dialog through it, leaves the dialog one way and then
// reads the target field, the section's state and the message queue for what that changed.
class TestConnectDialogs : public QObject {
    Q_OBJECT

private slots:
    // This shortens transitions, not messages: the tests below still expect a message to stay for
    // its full 2000 or 4000 ms.
    void initTestCase() { kelvor::Animation::setDurationFactor(0); }

    void presetsInOrder() {
        const auto& presets = kelvor::qrPresets();
        QCOMPARE(presets.size(), std::size_t{3});
        // Title, id and time are joined with bars, so a single comparison checks all three fields
        // and the order of the presets.
        const QStringList expected{"Office-PC (Windows 11)|192.168.1.10|Today",
                                   "Ubuntu-Server (Production)|10.0.0.15|Yesterday",
                                   "Dev-PC (Development)|192.168.1.25|3 days ago"};
        QStringList actual;
        for (const kelvor::QrPreset& preset : presets) {
            actual << preset.title + "|" + preset.id + "|" + preset.when;
        }
        QCOMPARE(actual, expected);
        // Each preset wears the icon of the saved-device card of the same machine: a window for
        // the two PCs, a computer for the server.
        QStringList icons;
        for (const kelvor::QrPreset& preset : presets) {
            // Preset and saved device are matched by address. The list of icons compared at the
            // end also proves that each preset has exactly one partner: a preset without one would
            // make it shorter, a second device with the same address longer.
            for (const kelvor::SavedDevice& device : kelvor::savedDevices()) {
                if (device.ip == preset.id) {
                    QCOMPARE(preset.iconName, device.icon);
                    icons << device.icon;
                }
            }
        }
        QCOMPARE(icons, (QStringList{"window", "computer", "window"}));
    }

    // A choice replaces the field's text, keeps the connection type, connects nowhere.
    void importFillsTheTarget_data() {
        // A row names the button that opens the dialog, the tile to click and what must follow.
        // Tile names count from zero, so the row for preset 2 clicks qrPresetTile1. The image tile
        // is expected to give a green message for 4000 ms, the presets a blue one for 2000 ms.
        QTest::addColumn<QString>("opener");
        QTest::addColumn<QString>("tile");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<int>("durationMs");
        QTest::newRow("chip, image tile")
            << "importQrChip"
            << "qrImageTile"
            << "824 631 908"
            << "Decoded QR Code: Target ID \"824 631 908\" loaded!" << kelvor::palette::onlineGreen << 4000;
        QTest::newRow("scanner button, preset 2")
            << "importQrButton"
            << "qrPresetTile1"
            << "10.0.0.15"
            << "Imported QR for \"Ubuntu-Server (Production)\" (ID: 10.0.0.15)"
            << kelvor::palette::primaryBlue << 2000;
        QTest::newRow("chip, preset 3") << "importQrChip"
                                        << "qrPresetTile2"
                                        << "192.168.1.25"
                                        << "Imported QR for \"Dev-PC (Development)\" (ID: 192.168.1.25)"
                                        << kelvor::palette::primaryBlue << 2000;
    }

    void importFillsTheTarget() {
        QFETCH(QString, opener);
        QFETCH(QString, tile);
        QFETCH(QString, target);
        QFETCH(QString, message);
        QFETCH(QColor, colour);
        QFETCH(int, durationMs);
        Screen screen;
        // Text is already in the field, so the test can tell replacing from appending: the result
        // must be the target alone.
        screen.typeTarget(QStringLiteral("typed before"));
        // Picks a connection type ahead of the import, so that the check for index 1 afterwards
        // shows the import left it as chosen.
        QTest::mouseClick(screen.protocolButton(1), Qt::LeftButton);
        QTest::mouseClick(screen.button(opener), Qt::LeftButton);
        // The cast gives null both when no dialog opened and when another kind is on top, and
        // either one stops the test here.
        auto* dialog = qobject_cast<ImportQrDialog*>(screen.modals->topPanel());
        QVERIFY(dialog != nullptr);
        QVERIFY(screen.modals->isDismissible(dialog));
        QVERIFY(dialog->width() <= 420 && dialog->height() <= 520);

        QTest::mouseClick(dialog->findChild<QAbstractButton*>(tile), Qt::LeftButton);
        QCOMPARE(screen.modals->count(), 0);
        QCOMPARE(screen.field()->text(), target);
        // The field and the section's state are checked separately, as a field updated without its
        // state would look right on screen while the screen still held the old target.
        QCOMPARE(screen.section->state().targetField, target);
        QCOMPARE(static_cast<int>(screen.section->state().selectedProtocol), 1);
        QCOMPARE(screen.messages->currentText(), message);
        QCOMPARE(screen.messages->current()->background, colour);
        QCOMPARE(screen.messages->currentDurationMs(), durationMs);
        // Gives a session dialog whose opening was merely queued the chance to appear, so that
        // finding none means the import really did not connect.
        QCoreApplication::processEvents();
        QVERIFY(screen.dialog() == nullptr);
    }

    // A preset's message is shown for 2 s and then goes.
    void presetMessageLastsTwoSeconds() {
        Screen screen;
        screen.section->showImportQrDialog();
        QTest::mouseClick(
            screen.modals->topPanel()->findChild<QAbstractButton*>(QStringLiteral("qrPresetTile0")),
            Qt::LeftButton);
        const QString message =
            QStringLiteral("Imported QR for \"Office-PC (Windows 11)\" (ID: 192.168.1.10)");
        QCOMPARE(screen.messages->currentText(), message);
        // Stops 200 ms short of the 2000 ms, where the message must still be there. The retry
        // below then allows up to another 1000 ms for it to go, which leaves room for a slow
        // machine.
        QTest::qWait(1800);
        QCOMPARE(screen.messages->currentText(), message);
        QTRY_COMPARE_WITH_TIMEOUT(screen.messages->currentText(), QString(), 1000);
    }

    void presetTilesShowTheirTexts() {
        Screen screen;
        screen.section->showImportQrDialog();
        QWidget* dialog = screen.modals->topPanel();
        QCOMPARE(dialog->accessibleName(), QStringLiteral("Import QR Code"));
        // The title is the tile's text, while id, time and the call to act are read from its
        // accessible description. The tile with index 1 is used, so the values have to come from
        // that preset and not simply from the first.
        auto* second = dialog->findChild<QAbstractButton*>(QStringLiteral("qrPresetTile1"));
        QCOMPARE(second->text(), QStringLiteral("Ubuntu-Server (Production)"));
        QCOMPARE(second->accessibleDescription(),
                 QStringLiteral("ID: 10.0.0.15 \u2022 Yesterday. Import & Fill"));
        auto* image = dialog->findChild<QAbstractButton*>(QStringLiteral("qrImageTile"));
        QCOMPARE(image->text(), QStringLiteral("Select Downloaded QR Code Image"));
        QCOMPARE(image->accessibleDescription(), QStringLiteral("Supports PNG, JPG, WebP from Kelvor app"));
    }

    // The rows hold the names that leave() takes: the object name of a button, or a word for the
    // backdrop and the key.
    void closingImportChangesNothing_data() {
        QTest::addColumn<QString>("way");
        QTest::newRow("cross") << "dialogCloseButton";
        QTest::newRow("backdrop") << "backdrop";
        QTest::newRow("Esc") << "Esc";
    }

    void closingImportChangesNothing() {
        QFETCH(QString, way);
        Screen screen;
        // Typed before the dialog opens, so a way out that cleared or overwrote the target would
        // be noticed.
        screen.typeTarget(QStringLiteral("315 770 412"));
        screen.section->showImportQrDialog();
        leave(screen.modals->topPanel(), way);
        QCOMPARE(screen.modals->count(), 0);
        QCOMPARE(screen.field()->text(), QStringLiteral("315 770 412"));
        QCOMPARE(screen.messages->currentText(), QString());
    }

    void unattendedDialogStartsAfreshAndOnlySaveConfirms_data() {
        // An empty message in a row means that this way out must stay silent; Save & Apply is the
        // one row that expects a confirmation.
        QTest::addColumn<QString>("way");
        QTest::addColumn<QString>("message");
        QTest::newRow("Save & Apply") << "unattendedSaveButton"
                                      << "Unattended Access configuration saved!";
        QTest::newRow("Cancel") << "unattendedCancelButton" << QString();
        QTest::newRow("cross") << "dialogCloseButton" << QString();
        QTest::newRow("backdrop") << "backdrop" << QString();
    }

    void unattendedDialogStartsAfreshAndOnlySaveConfirms() {
        QFETCH(QString, way);
        QFETCH(QString, message);
        // These bullets are the field's actual text and not just its masking: text() itself is
        // compared with them.
        const QString eightBullets(8, QChar(0x2022));
        Screen screen;
        // The second round is the real test of starting afresh. The first leaves the switch off
        // and nine characters in the field, and the next opening must show the switch on and eight
        // again, after saving as well as after cancelling.
        for (int opening = 0; opening < 2; ++opening) {
            QTest::mouseClick(screen.button(QStringLiteral("unattendedAccessRow")), Qt::LeftButton);
            auto* dialog = qobject_cast<UnattendedAccessDialog*>(screen.modals->topPanel());
            QVERIFY(dialog != nullptr);
            QVERIFY(screen.modals->isDismissible(dialog));
            QCOMPARE(dialog->accessibleName(), QStringLiteral("Unattended Access Settings"));
            auto* allow = dialog->findChild<kelvor::SwitchToggle*>(QStringLiteral("allowUnattendedSwitch"));
            auto* password = dialog->findChild<QLineEdit*>(QStringLiteral("permanentPasswordField"));
            // Every opening starts from the switch on and eight bullets, whatever the last one did.
            QVERIFY(allow->isChecked());
            QVERIFY(dialog->state().allowUnattendedAccess);
            QCOMPARE(password->text(), eightBullets);
            QCOMPARE(password->echoMode(), QLineEdit::Password);

            // Both settings are changed in every round, whichever way out follows, so each row has
            // something that could wrongly be carried over.
            QTest::mouseClick(allow, Qt::LeftButton);
            QVERIFY(!allow->isChecked());
            QVERIFY(!dialog->state().allowUnattendedAccess);
            QTest::keyClick(password, Qt::Key_A);
            // The key adds to the text instead of replacing it: eight bullets and a lower-case a
            // make nine characters. The password echo mode then draws that letter as a bullet too.
            QCOMPARE(dialog->state().password, eightBullets + "a");
            // Every character shows as a bullet, the one typed as well.
            QCOMPARE(password->displayText(), QString(9, QChar(0x2022)));
            // Changing the settings must not announce anything by itself. This also relies on the
            // queue being empty at the start of each round.
            QCOMPARE(screen.messages->currentText(), QString());

            leave(dialog, way);
            QCOMPARE(screen.modals->count(), 0);
            QCOMPARE(screen.messages->currentText(), message);
            if (!message.isEmpty()) {
                QCOMPARE(screen.messages->current()->background, kelvor::palette::onlineGreen);
                QCOMPARE(screen.messages->currentDurationMs(), 4000);
                // The confirmation would otherwise still be showing in the second round and break
                // the check for silence before leaving.
                screen.messages->clear();
            }
        }
    }
};

QTEST_MAIN(TestConnectDialogs)
#include "test_connect_dialogs.moc"
