/*
 * Drives the devices section with clicks and keys, as a person would, and checks what the cards,
 * chips and dialogs then show. Each test builds its own Screen, which puts a section over a list
 * of devices into a host window, by default the four demo machines, so no filter or dialog carries
 * over between tests. Widgets are looked up by object name, so renaming one in the section breaks
 * the lookups here. Layout changes arrive through the event loop, so checks of places first
 * process events or retry until the layout has settled.
 */
#include "models/demo_machines.h"
#include "screens/remote_session_dialog.h"
#include "screens/sections/devices/add_device_dialog.h"
#include "screens/sections/devices/device_card.h"
#include "screens/sections/devices/devices_section.h"
#include "section_host.h"
#include "support/shown_text.h"
#include "theme/animation.h"
#include "widgets/icon.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <algorithm>

using kelvor::DevicesSection;
using kelvor::ManagedDevice;
using kelvor::test::shownText;

namespace {

// Adds the lookups and actions these tests share to the common host. The cards' names are read
// from the visible widgets, not from the section's state, so a card that is filtered out but still
// drawn would be noticed.
struct Screen : kelvor::test::SectionHost {
    explicit Screen(const QList<ManagedDevice>& devices = kelvor::demo_machines::managedDevices()) {
        section = new DevicesSection(devices, signaling, &host);
        QVERIFY(show(section));
    }

    // The index is the device's position in the list, not its place in the grid: after a search
    // for "Dev" card 1 is still Dev-PC, though it then stands first.
    QWidget* card(int index) const { return find(QStringLiteral("deviceCard%1").arg(index)); }
    QAbstractButton* chip(const QString& key) const {
        return find<QAbstractButton>(QStringLiteral("filterChip_") + key);
    }
    // Names on the visible cards, top to bottom and left to right.
    QStringList shownCards() const {
        // Places settle when the posted layout request is handled.
        QCoreApplication::processEvents();
        QList<QWidget*> cards;
        for (QWidget* card : host.findChildren<QWidget*>()) {
            // Cards that are filtered out still exist as hidden widgets, so the name alone isn't
            // enough and visibility decides.
            if (card->objectName().startsWith(QStringLiteral("deviceCard")) && card->isVisible()) {
                cards << card;
            }
        }
        std::sort(cards.begin(), cards.end(), [this](QWidget* one, QWidget* other) {
            // Places are taken relative to the host so that all cards are compared in the same
            // coordinates. Cards of one row must share the same y exactly; one pixel of difference
            // counts as another row.
            const QPoint a = one->mapTo(&host, QPoint());
            const QPoint b = other->mapTo(&host, QPoint());
            return a.y() != b.y() ? a.y() < b.y() : a.x() < b.x();
        });
        QStringList names;
        for (QWidget* card : cards) {
            names << shownText(card, QStringLiteral("deviceName"));
        }
        return names;
    }
    // Types into the field instead of setting its text, so the section reacts as it would to a
    // person. The old text is selected first, so the first key replaces it.
    void search(const QString& text) {
        QLineEdit* field = find<QLineEdit>(QStringLiteral("deviceSearchField"));
        field->setFocus();
        field->selectAll();
        // Typing an empty string would send no key at all and leave the old query in place, so
        // Backspace deletes the selected text instead.
        if (text.isEmpty()) {
            QTest::keyClick(field, Qt::Key_Backspace);
        } else {
            QTest::keyClicks(field, text);
        }
    }

    DevicesSection* section = nullptr;
};

}  // namespace

class TestDevicesSection : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { kelvor::Animation::setDurationFactor(0); }

    // A person narrows the grid with the chips and the search box; each keeps the other.
    void chipsAndSearchNarrowTheGrid() {
        Screen screen;
        QCOMPARE(shownText(&screen.host, QStringLiteral("devicesCount")),
                 QStringLiteral("4 computers connected to this Kelvor Atrium client"));
        QCOMPARE(screen.chip(QStringLiteral("ALL"))->text(), QStringLiteral("All (4)"));
        QVERIFY(screen.chip(QStringLiteral("ALL"))->isChecked());
        // The parentheses around the list are needed: without them the preprocessor would split
        // the macro's arguments at the commas inside the braces.
        QCOMPARE(screen.shownCards(), (QStringList{"Office-PC", "Dev-PC", "Ubuntu-Server", "Backup-Server"}));

        QTest::mouseClick(screen.chip(QStringLiteral("LINUX")), Qt::LeftButton);
        QCOMPARE(screen.shownCards(), (QStringList{"Ubuntu-Server", "Backup-Server"}));
        QVERIFY(screen.chip(QStringLiteral("LINUX"))->isChecked());
        QVERIFY(!screen.chip(QStringLiteral("ALL"))->isChecked());
        // A click on the selected chip keeps it selected.
        QTest::mouseClick(screen.chip(QStringLiteral("LINUX")), Qt::LeftButton);
        QVERIFY(screen.chip(QStringLiteral("LINUX"))->isChecked());

        // Capitals still find Backup-Server, so the search ignores case. The LINUX chip stays in
        // force meanwhile.
        screen.search(QStringLiteral("BACKUP"));
        QCOMPARE(screen.shownCards(), QStringList{"Backup-Server"});
        // No card is both a Windows machine and a match for the query, so the grid empties. The
        // query itself survives the change of chip, and choosing ALL brings its one match back.
        QTest::mouseClick(screen.chip(QStringLiteral("WINDOWS")), Qt::LeftButton);
        QCOMPARE(screen.shownCards(), QStringList());
        QCOMPARE(screen.section->state().searchQuery, QStringLiteral("BACKUP"));
        QTest::mouseClick(screen.chip(QStringLiteral("ALL")), Qt::LeftButton);
        QCOMPARE(screen.shownCards(), QStringList{"Backup-Server"});

        // The query is used as typed, with its leading space. "pc" alone occurs in Office-PC and
        // Dev-PC, but no device has a space before it, so nothing matches.
        screen.search(QStringLiteral(" pc"));
        QCOMPARE(screen.shownCards(), QStringList());
        QCOMPARE(screen.section->state().searchQuery, QStringLiteral(" pc"));
        screen.search(QStringLiteral("192.168.1.2"));
        QCOMPARE(screen.shownCards(), QStringList{"Dev-PC"});
        screen.search(QString());
        QCOMPARE(screen.shownCards().size(), 4);

        QTest::mouseClick(screen.chip(QStringLiteral("MACOS")), Qt::LeftButton);
        QCOMPARE(screen.shownCards(), QStringList());
        // The figure in this label doesn't depend on the list: no demo machine runs macOS, and the
        // grid is empty, yet it reads 1.
        QCOMPARE(screen.chip(QStringLiteral("MACOS"))->text(), QStringLiteral("macOS (1)"));
        QCOMPARE(screen.messages->currentText(), QString());
    }

    // Two equal columns 14 apart, cards 180 high; a lone card keeps its column's width.
    void gridHasTwoColumns() {
        Screen screen;
        const auto place = [&screen](int index) {
            QWidget* card = screen.card(index);
            return QRect(card->mapTo(&screen.host, QPoint()), card->size());
        };
        QCOMPARE(place(0).height(), 180);
        QCOMPARE(place(0).y(), place(1).y());
        // QRect::right() is the last pixel inside the rectangle, hence the extra 1. A card from 0
        // to 99 and the next one at 114 are 14 apart; bottom() works the same way.
        QCOMPARE(place(1).x() - place(0).right() - 1, 14);
        QCOMPARE(place(2).y() - place(0).bottom() - 1, 14);
        QCOMPARE(place(2).x(), place(0).x());
        // A grid width that leaves an odd number of pixels can't be halved evenly, so one pixel of
        // difference is allowed.
        QVERIFY(qAbs(place(0).width() - place(1).width()) <= 1);
        const int columnWidth = place(0).width();
        screen.search(QStringLiteral("Dev"));
        QCOMPARE(screen.shownCards(), QStringList{"Dev-PC"});
        // Card 0 is hidden by now but keeps its last geometry, so its x still marks the first
        // column, into which card 1 has moved.
        QCOMPARE(place(1).x(), place(0).x());
        // The layout settles on the next pass of the event loop.
        QTRY_VERIFY(qAbs(place(1).width() - columnWidth) <= 1);
        QCOMPARE(screen.find(QStringLiteral("searchBox"))->size(), QSize(220, 34));
    }

    // Two columns while two cards of their least width and the gap fit the grid, else one.
    void gridColumnsFollowTheWidth_data() {
        QTest::addColumn<int>("gridWidth");
        QTest::addColumn<int>("columns");
        // 320 + 14 + 320 = 654 is the narrowest grid for two columns; one pixel less falls back to
        // one.
        QTest::newRow("two least cards and the gap") << 654 << 2;
        QTest::newRow("a pixel less") << 653 << 1;
        QTest::newRow("in the narrowest window") << 436 << 1;
    }

    void gridColumnsFollowTheWidth() {
        QFETCH(int, gridWidth);
        QFETCH(int, columns);
        // The widths in the table are worked out from this value. If the least width changes, this
        // check fails first and shows that the rows need new numbers.
        QCOMPARE(kelvor::DeviceCard::kMinimumWidth, 320);
        QCOMPARE(DevicesSection::gridColumns(gridWidth), columns);
    }

    // In a narrow window the cards stand one above the other, the whole width each, and take
    // two columns again when the window widens.
    void narrowWindowHasOneColumn() {
        Screen screen;
        const auto place = [&screen](int index) {
            QWidget* card = screen.card(index);
            return QRect(card->mapTo(&screen.host, QPoint()), card->size());
        };
        QWidget* grid = screen.find(QStringLiteral("devicesGrid"));
        // A host 500 wide leaves the grid far below the 654 that two columns need.
        screen.host.resize(500, 820);
        // The layout settles on a later pass of the event loop.
        QTRY_COMPARE(place(1).y() - place(0).bottom() - 1, 14);
        QCOMPARE(place(1).x(), place(0).x());
        QCOMPARE(place(3).y() - place(2).bottom() - 1, 14);
        QCOMPARE(place(0).width(), grid->width());
        QCOMPARE(screen.shownCards(), (QStringList{"Office-PC", "Dev-PC", "Ubuntu-Server", "Backup-Server"}));
        screen.host.resize(1280, 820);
        // Equal y means that the first two cards share a row again.
        QTRY_COMPARE(place(1).y(), place(0).y());
    }

    void cardsShowTheirSystem_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("details");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("Office-PC") << 0 << "WINDOWS \u2022 192.168.1.10"
                                   << "window" << QColor(0x00ADEF);
        QTest::newRow("Dev-PC") << 1 << "WINDOWS \u2022 192.168.1.25"
                                << "window" << QColor(0x00ADEF);
        QTest::newRow("Ubuntu-Server") << 2 << "LINUX \u2022 10.0.0.15"
                                       << "computer" << QColor(0xE95420);
        QTest::newRow("Backup-Server") << 3 << "LINUX \u2022 10.0.0.30"
                                       << "computer" << QColor(0xE95420);
    }

    void cardsShowTheirSystem() {
        QFETCH(int, index);
        Screen screen;
        QWidget* card = screen.card(index);
        // QTEST compares with the named column of the current row, so only the index has to be
        // fetched.
        QTEST(shownText(card, QStringLiteral("deviceDetails")), "details");
        auto* icon = card->findChild<kelvor::Icon*>(QStringLiteral("deviceIcon"));
        QVERIFY(icon != nullptr);
        QTEST(icon->name(), "icon");
        QTEST(icon->colour(), "colour");
        QCOMPARE(shownText(card, QStringLiteral("onlineBadge")), QStringLiteral("Online"));
        // findChildren() follows the order of the child widgets, so this label has to stay the
        // first one in the card.
        QCOMPARE(card->findChildren<QLabel*>().constFirst()->text(),
                 QStringLiteral("Unattended Access: Enabled"));
    }

    // A list of one mixed-case macOS record: counted as one, shown under macOS (1), no window icon.
    void oneMacRecord() {
        Screen screen(
            {{QStringLiteral("Studio-Mac"), QStringLiteral("macOS"), QStringLiteral("192.168.1.40")}});
        // The sentence has no singular form; the number is simply put in, also for 1.
        QCOMPARE(shownText(&screen.host, QStringLiteral("devicesCount")),
                 QStringLiteral("1 computers connected to this Kelvor Atrium client"));
        QCOMPARE(screen.chip(QStringLiteral("ALL"))->text(), QStringLiteral("All (1)"));
        // Compare the label of ALL just above: that one counts the list, while this one reads 2
        // even when the only device is a Mac.
        QCOMPARE(screen.chip(QStringLiteral("WINDOWS"))->text(), QStringLiteral("Windows (2)"));
        // The record says "macOS" and the chip's key is MACOS, so the filter compares them without
        // regard to case. The card's details keep the spelling of the record.
        QTest::mouseClick(screen.chip(QStringLiteral("MACOS")), Qt::LeftButton);
        QCOMPARE(screen.shownCards(), QStringList{"Studio-Mac"});
        QCOMPARE(shownText(screen.card(0), QStringLiteral("deviceDetails")),
                 QStringLiteral("macOS \u2022 192.168.1.40"));
        auto* icon = screen.card(0)->findChild<kelvor::Icon*>(QStringLiteral("deviceIcon"));
        // The same colour as on the Linux cards; the Windows cards have a blue of their own.
        QCOMPARE(icon->colour(), QColor(0xE95420));
    }

    void buttonsOpenTheSessionDialog_data() {
        QTest::addColumn<int>("card");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("protocol");
        // The three rows press a different button on a different card each, so a mixed-up protocol
        // or a card wired to its neighbour's device shows in the target, address or protocol.
        QTest::newRow("Remote Desk on Office-PC") << 0 << "remoteDeskButton"
                                                  << "Office-PC"
                                                  << "192.168.1.10"
                                                  << "Remote Desktop";
        QTest::newRow("SSH on Ubuntu-Server") << 2 << "sshButton"
                                              << "Ubuntu-Server"
                                              << "10.0.0.15"
                                              << "SSH Terminal";
        QTest::newRow("Files on Backup-Server") << 3 << "filesButton"
                                                << "Backup-Server"
                                                << "10.0.0.30"
                                                << "SFTP File Transfer";
    }

    void buttonsOpenTheSessionDialog() {
        QFETCH(int, card);
        QFETCH(QString, button);
        Screen screen;
        auto* pressed = screen.card(card)->findChild<QAbstractButton*>(button);
        QVERIFY(pressed != nullptr);
        QTest::mouseClick(pressed, Qt::LeftButton);
        // The dialog may appear only after the event loop has run, so its arrival is awaited
        // before its state is read.
        QTRY_VERIFY(screen.dialog() != nullptr);
        const kelvor::RemoteSessionInputs& inputs = screen.dialog()->state().inputs();
        QTEST(inputs.target, "target");
        QTEST(inputs.ip, "ip");
        QTEST(inputs.protocol, "protocol");
        QVERIFY(kelvor::test::isOutgoingCall(inputs));
        // Unlike the dialog for adding a device, a session can't be dismissed by accident.
        QVERIFY(!screen.modals->isDismissible(screen.dialog()));
        // This client is offline, so the dialog says so rather than dialling.
        QCOMPARE(screen.dialog()->state().view(), kelvor::SessionView::Error);
    }

    void addDeviceDialogInstructsAndCloses() {
        Screen screen;
        QTest::mouseClick(screen.find<QAbstractButton>(QStringLiteral("addDeviceButton")), Qt::LeftButton);
        auto* dialog = screen.host.findChild<kelvor::AddDeviceDialog*>();
        QVERIFY(dialog != nullptr);
        QCOMPARE(screen.modals->topPanel(), dialog);
        QVERIFY(screen.modals->isDismissible(dialog));
        QStringList texts;
        // The labels come in child order and are compared as a whole list, so adding, removing or
        // moving one in the dialog fails the test.
        for (const QLabel* label : dialog->findChildren<QLabel*>()) {
            texts << label->text();
        }
        QCOMPARE(
            texts,
            (QStringList{
                "Add Device via QR Pairing",
                "To add a new computer or server into your Kelvor account:",
                "1. Install Kelvor Atrium on the new machine",
                "2. Open the app to view its unique 9-digit Desk ID & QR Code",
                "3. Scan its screen using your Kelvor Mobile App or click \"Import QR Code\" in Connect tab",
            }));
        QTest::mouseClick(dialog->findChild<QAbstractButton*>(QStringLiteral("addDeviceCloseButton")),
                          Qt::LeftButton);
        QCOMPARE(screen.modals->count(), 0);
        // Esc closes it too; nothing on the screen changed.
        screen.section->showAddDeviceModal();
        QCOMPARE(screen.modals->count(), 1);
        QTest::keyClick(screen.modals->topPanel(), Qt::Key_Escape);
        QCOMPARE(screen.modals->count(), 0);
        QCOMPARE(screen.section->devices().size(), 4);
        QCOMPARE(screen.shownCards().size(), 4);
    }
};

// The test needs an application object for its widgets, which this macro creates in main() before
// it runs the slots.
QTEST_MAIN(TestDevicesSection)
#include "test_devices_section.moc"
