/*
 * Drives the Connect section through its real widgets, found by object name, and compares what
 * follows: the section's state, the inputs of the session dialog, the queued message, the
 * clipboard and the card geometry. Most tests build a fresh Screen, so neither typed text nor
 * favorites carry over from one test or data row to the next. The column test renders a
 * SavedDevicesPanel alone from a hand-made state, and the picture test paints a HeroPicture alone.
 * One test also starts a signaling server on loopback and checks that the call arrives at a second
 * client. What opens or arrives later is awaited with QTRY macros, while messages and state are
 * read straight after the click or key.
 */
#include "connect_screen_fixture.h"
#include "screens/remote_session_dialog.h"
#include "screens/sections/card_arrangement.h"
#include "screens/sections/connect/desktops_section.h"
#include "screens/sections/connect/hero_picture.h"
#include "screens/sections/connect/protocol_button.h"
#include "screens/sections/connect/saved_device_card.h"
#include "screens/sections/connect/saved_devices_panel.h"
#include "services/signaling_service.h"
#include "support/signal_server_fixture.h"
#include "support/test_environment.h"
#include "theme/animation.h"
#include "theme/palette.h"
#include "widgets/elided_label.h"
#include "widgets/modal_host.h"
#include "widgets/transient_messages.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QImage>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>

using kelvor::DesktopsSection;
using kelvor::ModalHost;
using kelvor::ProtocolButton;
using kelvor::RemoteSessionDialog;
using kelvor::SavedDeviceCard;
using kelvor::SavedDevicesPanel;
using kelvor::SignalingService;
using kelvor::TransientMessages;
using kelvor::test::Screen;

namespace {

// Compared letter for letter with the queued message. The tests expect it for blank input only: an
// IP address or a device name opens a dialog, as the rows of connectOpensTheSessionDialog show.
const QString kWarning = QStringLiteral("Please enter a 9-digit Kelvor Desk ID to connect");

}  // namespace

// Qt Test runs the private slots in the order declared. A slot ending in _data is not a test
// itself: it fills the table for the slot of the same name, which then runs once per row with new
// local objects.
class TestDesktopsSection : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void connectOpensTheSessionDialog_data();
    void connectOpensTheSessionDialog();
    void blankTargetOnlyWarns_data();
    void blankTargetOnlyWarns();
    void overridesLeaveFieldAndSelection();
    void callReachesTheRemoteDeskThroughTheGivenClient();
    void cardsFollowTheWidth_data();
    void cardsFollowTheWidth();
    void copyIdConfirmsAndFillsClipboard_data();
    void copyIdConfirmsAndFillsClipboard();
    void starAddsTheTargetToFavorites_data();
    void starAddsTheTargetToFavorites();
    void deskIdShrinksToFitItsBox();
    void savedDeviceColumnsFollowTheWidth_data();
    void savedDeviceColumnsFollowTheWidth();
    void savedDevicesSearchSortAndView();
    void savedDeviceCardActions_data();
    void savedDeviceCardActions();
    void controlsAreNamedAndReachableByKeyboard();
    void heroPictureFadesTowardsTheLeft_data();
    void heroPictureFadesTowardsTheLeft();
};

// Qt Test calls this once before the first test, so the factor holds for the whole run. Tests that
// read geometry or visibility after a single processEvents() count on nothing still being in
// motion.
void TestDesktopsSection::initTestCase() {
    kelvor::Animation::setDurationFactor(0);
}

// The expected target is "Desk " plus the typed text with its outer blanks removed, and ip is the
// same text without the prefix. Neither depends on whether the text is an ID, an address or a
// name.
void TestDesktopsSection::connectOpensTheSessionDialog_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("protocolButton");  // -1: leave the initial selection
    QTest::addColumn<bool>("pressEnter");     // else the Connect button
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("protocol");

    // Only the ends are trimmed: "  824 631 908 " gives the ip "824 631 908", inner blanks kept.
    // With -1 no type button is clicked, so this row also pins the initial type.
    QTest::newRow("grouped id with blanks, Enter") << "  824 631 908 " << -1 << true << "Desk 824 631 908"
                                                   << "824 631 908"
                                                   << "Remote Desktop";
    QTest::newRow("ip with SSH, Connect button") << "192.168.1.25" << 1 << false << "Desk 192.168.1.25"
                                                 << "192.168.1.25"
                                                 << "SSH Terminal";
    // The protocol is handed on as a full display string, so renaming one changes what the dialog
    // receives, not just a caption.
    QTest::newRow("SFTP travels under its full name") << "Dev-PC" << 2 << true << "Desk Dev-PC"
                                                      << "Dev-PC"
                                                      << "SFTP File Transfer";
    // Clicks the button that is already selected on a fresh screen, which must leave it selected.
    // The mixed scripts must reach the dialog unchanged.
    QTest::newRow("back to Remote Desktop") << "Büro-ПК 東京" << 0 << false << "Desk Büro-ПК 東京"
                                            << "Büro-ПК 東京"
                                            << "Remote Desktop";
    // 400 digits must arrive whole, so neither the field nor the dialog's inputs may cut or elide
    // a long target.
    const QString longTarget = QString(400, QLatin1Char('9'));
    QTest::newRow("very long target")
        << longTarget << 1 << true << "Desk " + longTarget << longTarget << "SSH Terminal";
}

// Types the target, optionally picks a type, connects by Enter or by the button, then reads the
// inputs the dialog was opened with. Both ways of connecting are held to the same results.
void TestDesktopsSection::connectOpensTheSessionDialog() {
    QFETCH(QString, typed);
    QFETCH(int, protocolButton);
    QFETCH(bool, pressEnter);
    Screen screen;
    screen.typeTarget(typed);
    if (protocolButton >= 0) {
        QTest::mouseClick(screen.protocolButton(protocolButton), Qt::LeftButton);
    }
    // Turns the "no click" value -1 into 0, the type expected to be selected at the start.
    const int selected = std::max(protocolButton, 0);
    // The enum is compared by number, so its values must keep the order of the buttons
    // protocolButton0 to protocolButton2.
    QCOMPARE(static_cast<int>(screen.section->state().selectedProtocol), selected);
    // Checks all three buttons, so a click that selects the new one without releasing the old one
    // fails too.
    for (int index = 0; index < 3; ++index) {
        QCOMPARE(screen.protocolButton(index)->isSelected(), index == selected);
    }

    if (pressEnter) {
        QTest::keyClick(screen.field(), Qt::Key_Return);
    } else {
        QTest::mouseClick(screen.button(QStringLiteral("connectButton")), Qt::LeftButton);
    }
    // The dialog may open only after control returns to the event loop, so it is awaited and not
    // read at once.
    QTRY_VERIFY(screen.dialog() != nullptr);
    const kelvor::RemoteSessionInputs& inputs = screen.dialog()->state().inputs();
    // QTEST compares with the current row's column of that name, which is why target, ip and
    // protocol are not fetched above.
    QTEST(inputs.target, "target");
    QTEST(inputs.ip, "ip");
    QTEST(inputs.protocol, "protocol");
    // These three conditions together mark an outgoing call, the same ones isOutgoingCall() in
    // section_host.h tests.
    QVERIFY(!inputs.sessionId.has_value());
    QVERIFY(!inputs.isHost);
    QVERIFY(!inputs.isIncoming);
    QVERIFY(!screen.modals->isDismissible(screen.dialog()));
    // Connecting changes nothing on the screen.
    QCOMPARE(screen.field()->text(), typed);
    // The state keeps the raw text, outer blanks included. Trimming belongs to the hand-over to
    // the dialog, and writing the trimmed text back would change the field under the user.
    QCOMPARE(screen.section->state().targetField, typed);
    QCOMPARE(static_cast<int>(screen.section->state().selectedProtocol), selected);
    QCOMPARE(screen.messages->currentText(), QString());
}

// Blank covers more than empty: spaces and tabs must count as no target as well, for the button
// and for Enter.
void TestDesktopsSection::blankTargetOnlyWarns_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("pressEnter");
    QTest::newRow("empty, Connect button") << QString() << false;
    QTest::newRow("spaces, Enter") << QStringLiteral("    ") << true;
    QTest::newRow("tabs and spaces, Connect button") << QStringLiteral(" \t \t") << false;
}

void TestDesktopsSection::blankTargetOnlyWarns() {
    QFETCH(QString, typed);
    QFETCH(bool, pressEnter);
    Screen screen;
    // setText() emits textChanged but not textEdited, so the targetField check at the end cannot
    // be met by a section that follows textEdited alone.
    screen.field()->setText(typed);
    if (pressEnter) {
        QTest::keyClick(screen.field(), Qt::Key_Return);
    } else {
        QTest::mouseClick(screen.button(QStringLiteral("connectButton")), Qt::LeftButton);
    }
    // Read without waiting, so the warning has to be queued while the click or key press is still
    // being handled.
    QCOMPARE(screen.messages->currentText(), kWarning);
    // A failed QCOMPARE returns from the test, so current() is dereferenced only once the warning
    // is known to be showing.
    const kelvor::TransientMessage& shown = *screen.messages->current();
    QCOMPARE(shown.background, kelvor::palette::connectingOrange);
    QVERIFY(shown.floating);
    QCOMPARE(screen.messages->currentDurationMs(), 4000);
    // Gives a dialog that opens through the event loop its chance to appear. Without this the two
    // checks below could pass simply by looking too early.
    QCoreApplication::processEvents();
    QCOMPARE(screen.modals->count(), 0);
    QVERIFY(screen.dialog() == nullptr);
    QCOMPARE(screen.section->state().targetField, typed);
}

// handleConnect() takes an optional target and an optional protocol. Each one left out falls back
// to the screen, to the field or to the selected type, and neither one given is written back to
// it.
void TestDesktopsSection::overridesLeaveFieldAndSelection() {
    Screen screen;
    QTest::mouseClick(screen.protocolButton(1), Qt::LeftButton);

    // A blank field does not stop a call that names its own target; the type still follows the selection.
    screen.section->handleConnect(QStringLiteral(" Office-PC "));
    // The field is empty here, yet no warning blocks the call, and the override is trimmed like
    // typed text: " Office-PC " becomes "Office-PC".
    QTRY_VERIFY(screen.dialog() != nullptr);
    QCOMPARE(screen.dialog()->state().inputs().target, QStringLiteral("Desk Office-PC"));
    QCOMPARE(screen.dialog()->state().inputs().ip, QStringLiteral("Office-PC"));
    QCOMPARE(screen.dialog()->state().inputs().protocol, QStringLiteral("SSH Terminal"));
    // The first dialog must be gone before the second call. dialog() returns a RemoteSessionDialog
    // found under the host, so a leftover one would satisfy the next wait with the old inputs.
    screen.dialog()->endSession();
    QTRY_VERIFY(screen.dialog() == nullptr);

    screen.typeTarget(QStringLiteral("abc"));
    // The reverse case: no target, so "abc" comes from the field, while the protocol given wins
    // over the selected SSH button.
    screen.section->handleConnect(std::nullopt, QStringLiteral("SFTP File Transfer"));
    QTRY_VERIFY(screen.dialog() != nullptr);
    QCOMPARE(screen.dialog()->state().inputs().target, QStringLiteral("Desk abc"));
    QCOMPARE(screen.dialog()->state().inputs().protocol, QStringLiteral("SFTP File Transfer"));

    // The second call ran as SFTP, the type of button 2, but button 1 must still be the selected
    // one.
    QCOMPARE(screen.field()->text(), QStringLiteral("abc"));
    QCOMPARE(static_cast<int>(screen.section->state().selectedProtocol), 1);
    QVERIFY(screen.protocolButton(1)->isSelected());
    QVERIFY(!screen.protocolButton(2)->isSelected());
}

// Proves that the dialog calls through the client handed to the section: only screen.signaling is
// configured for this server under the caller's ID, and the callee sees that ID on the request.
void TestDesktopsSection::callReachesTheRemoteDeskThroughTheGivenClient() {
    // Declared before both clients, so it is destroyed after them and they never outlive the
    // server they are connected to.
    kelvor::test::SignalServerFixture server;
    QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
    SignalingService callee;
    callee.setLogSink([](const QString&) {});
    // Set up before connect(), so no request can arrive before the spy is listening.
    QSignalSpy incoming(&callee, &SignalingService::onIncomingCall);
    callee.configure(QStringLiteral("222222222"), QStringLiteral("127.0.0.1"), server.port());
    callee.connect();

    Screen screen;
    screen.signaling.configure(QStringLiteral("824631908"), QStringLiteral("127.0.0.1"), server.port());
    screen.signaling.connect();
    QTRY_VERIFY(callee.isConnected() && screen.signaling.isConnected());

    // The callee is registered as "222222222" without blanks. The dialog's inputs keep inner
    // blanks, so they have to be dropped further on, before the call is addressed.
    screen.typeTarget(QStringLiteral(" 222 222 222 "));
    QTest::mouseClick(screen.protocolButton(1), Qt::LeftButton);
    QTest::keyClick(screen.field(), Qt::Key_Return);

    // The request crosses a socket to the server and on to the callee, so it is awaited. Exactly
    // one is expected: a call sent twice fails on the count, if both have arrived by then.
    QTRY_COMPARE(incoming.size(), 1);
    // The first index picks the emission, the second its argument.
    const auto call = incoming.at(0).at(0).value<kelvor::IncomingCall>();
    QCOMPARE(call.callerDeskId(), QStringLiteral("824631908"));
    QCOMPARE(call.protocol(), QStringLiteral("SSH Terminal"));
}

void TestDesktopsSection::cardsFollowTheWidth_data() {
    QTest::addColumn<int>("screenWidth");
    QTest::addColumn<bool>("sideBySide");
    // The rule sees the screen's width less its two 28 margins.
    QTest::newRow("750 available") << 750 + 56 << true;
    // The limit lies between the two rows: a screen of 806 leaves 750 and sets the cards side by
    // side, one of 805 leaves 749 and stacks them.
    QTest::newRow("749 available") << 749 + 56 << false;
    QTest::newRow("wide") << 1280 << true;
    QTest::newRow("narrow") << 520 << false;
}

// Checks the bare rule first and then the laid-out cards, so a failure shows whether the limit or
// the layout is at fault.
void TestDesktopsSection::cardsFollowTheWidth() {
    QFETCH(int, screenWidth);
    QFETCH(bool, sideBySide);
    QCOMPARE(kelvor::cardsSideBySide(screenWidth - 56), sideBySide);

    Screen screen;
    // From the other arrangement first, so the rule must be applied again on resize.
    screen.resizeTo(sideBySide ? 520 : 1280);
    screen.resizeTo(screenWidth);
    // Guards the premise of the row: a minimum width that kept the section wider would make the
    // checks below measure another case.
    QCOMPARE(screen.section->width(), screenWidth);
    QCOMPARE(screen.section->cardsSideBySide(), sideBySide);

    const QRect own = screen.geometryOf(QStringLiteral("ownIdCard"));
    const QRect connect = screen.geometryOf(QStringLiteral("connectCard"));
    if (sideBySide) {
        QCOMPARE(own.top(), connect.top());
        // QRect::right() is the last pixel inside, one less than left plus width, hence the extra
        // 1. At 806 with no scroll bar each card is (750 - 16) / 2 = 367 wide: the first covers 28
        // to 394, the second starts at 411, and 411 - 394 - 1 = 16.
        QCOMPARE(connect.left() - own.right() - 1, 16);
        // A row with an odd number of pixels to share cannot be halved evenly, so one pixel of
        // difference is allowed.
        QVERIFY(qAbs(own.width() - connect.width()) <= 1);
    } else {
        QCOMPARE(own.left(), connect.left());
        QCOMPARE(own.width(), connect.width());
        QCOMPARE(connect.top() - own.bottom() - 1, 16);
    }
    // Together the cards span the page between its margins (less a scroll bar, when one shows).
    const int spanned = connect.right() + 1 - own.left();
    const int page = screen.find<QWidget>(QStringLiteral("desktopsPage"))->width();
    // geometryOf() gives host coordinates, so the page's own left edge is subtracted to get the
    // margin inside the page.
    QCOMPARE(
        own.left() - screen.find<QWidget>(QStringLiteral("desktopsPage"))->mapTo(&screen.host, QPoint()).x(),
        28);
    QCOMPARE(spanned, page - 56);
}

// Copying drops every blank, inner ones too, unlike the target field, which is only trimmed.
// Nothing else is filtered: " 12 34 x " gives "1234x", letter included.
void TestDesktopsSection::copyIdConfirmsAndFillsClipboard_data() {
    QTest::addColumn<QString>("deskId");
    QTest::addColumn<QString>("copied");
    QTest::newRow("grouped") << "824 631 908"
                             << "824631908";
    QTest::newRow("ungrouped, not nine digits") << "12345"
                                                << "12345";
    QTest::newRow("odd spacing") << " 12 34 x "
                                 << "1234x";
}

void TestDesktopsSection::copyIdConfirmsAndFillsClipboard() {
    QFETCH(QString, deskId);
    QFETCH(QString, copied);
    // The shell hands the ID again on renders: the latest one is shown and copied.
    Screen screen(QStringLiteral("111 111 111"));
    screen.section->setDeskId(deskId);
    // The label shows the ID exactly as handed over, blanks included. Only the copied text is
    // stripped.
    QCOMPARE(screen.find<kelvor::ElidedLabel>(QStringLiteral("deskIdLabel"))->text(), deskId);

    // The clipboard outlives a test row, so it is emptied first. Otherwise text left there earlier
    // could pass for a fresh copy.
    QApplication::clipboard()->clear();
    QTest::mouseClick(screen.button(QStringLiteral("copyIdButton")), Qt::LeftButton);
    QCOMPARE(screen.messages->currentText(), QStringLiteral("Kelvor Desk ID copied!"));
    QCOMPARE(screen.messages->currentDurationMs(), 4000);
    QCOMPARE(QApplication::clipboard()->text(), copied);
}

// Every row starts with Office-PC as the one favorite. The favorites column is in sorted order,
// the starred column in the order of the cards on screen.
void TestDesktopsSection::starAddsTheTargetToFavorites_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("favorites");
    QTest::addColumn<QString>("message");      // empty: none
    QTest::addColumn<QStringList>("starred");  // saved-device cards with the star

    QTest::newRow("new name") << "Dev-PC" << QStringList{"Dev-PC", "Office-PC"}
                              << "Added \"Dev-PC\" to Favorites!" << QStringList{"Dev-PC", "Office-PC"};
    // Favorites are told apart by case: "office-pc" is added beside "Office-PC". No card has that
    // exact name, so no further star appears.
    QTest::newRow("trimmed, case kept") << "  office-pc " << QStringList{"Office-PC", "office-pc"}
                                        << "Added \"office-pc\" to Favorites!" << QStringList{"Office-PC"};
    // Adding a favorite again leaves one entry but still confirms with the message.
    QTest::newRow("already a favourite") << "Office-PC" << QStringList{"Office-PC"}
                                         << "Added \"Office-PC\" to Favorites!" << QStringList{"Office-PC"};
    // An empty or blank field is ignored in silence here, whereas Connect answers it with a
    // warning.
    QTest::newRow("empty") << "" << QStringList{"Office-PC"} << "" << QStringList{"Office-PC"};
    QTest::newRow("blank") << "   " << QStringList{"Office-PC"} << "" << QStringList{"Office-PC"};
}

void TestDesktopsSection::starAddsTheTargetToFavorites() {
    QFETCH(QString, typed);
    QFETCH(QStringList, favorites);
    QFETCH(QString, message);
    Screen screen;
    screen.typeTarget(typed);
    QTest::mouseClick(screen.button(QStringLiteral("favoriteButton")), Qt::LeftButton);

    // Sorted so that the order in which the favorites are stored does not matter. The default sort
    // is case-sensitive and puts "Office-PC" before "office-pc", as the row lists them.
    QStringList actual = screen.section->state().favorites.values();
    actual.sort();
    QCOMPARE(actual, favorites);
    QCOMPARE(screen.messages->currentText(), message);
    // Nothing may wait behind the message shown, so a click that queues its confirmation twice
    // fails here.
    QCOMPARE(screen.messages->queuedCount(), 0);
    QCOMPARE(screen.field()->text(), typed);
    QVERIFY(screen.dialog() == nullptr);
    QTEST(screen.starredNames(), "starred");
}

// The label picks its font size from both its text and its width. The test narrows the box and
// lengthens the text, then undoes both.
void TestDesktopsSection::deskIdShrinksToFitItsBox() {
    Screen screen;
    auto* label = screen.find<kelvor::ElidedLabel>(QStringLiteral("deskIdLabel"));
    const int largest = label->fittedPixelSize();
    QVERIFY(QFontMetrics(label->font()).horizontalAdvance(label->text()) <= label->width());

    screen.resizeTo(520);
    screen.section->setDeskId(QStringLiteral("1234567890 1234567890 1234567890"));
    QCoreApplication::processEvents();
    QVERIFY(label->fittedPixelSize() < largest);
    // 12 is the smallest size allowed, however long the ID is. The accessible name must carry the
    // whole ID even when not all of it fits on screen.
    QVERIFY(label->fittedPixelSize() >= 12);
    QCOMPARE(label->accessibleName(), QStringLiteral("1234567890 1234567890 1234567890"));

    // The size has to grow back to the exact starting value, so fitting must begin anew each time
    // and not from the last reduced size.
    screen.section->setDeskId(QStringLiteral("824 631 908"));
    screen.resizeTo(1280);
    QCOMPARE(label->fittedPixelSize(), largest);
}

void TestDesktopsSection::savedDeviceColumnsFollowTheWidth_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("searchQuery");
    QTest::addColumn<bool>("isGridView");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("rows");

    // The rows put the change for the tools somewhere above 700 and at or below 939. It is
    // separate from the column limits of 540 and 940.
    QTest::addColumn<bool>("toolsBeside");  // else below the title

    // Four devices are saved, so rows is the number shown divided by columns, rounded up: four in
    // one column make 4 rows, four in two make 2.
    QTest::newRow("539: one column") << 539 << "" << true << 1 << 4 << false;
    QTest::newRow("540: two columns") << 540 << "" << true << 2 << 2 << false;
    QTest::newRow("939: two columns") << 939 << "" << true << 2 << 2 << true;
    QTest::newRow("940: four columns") << 940 << "" << true << 4 << 1 << true;
    // "c" matches Backup-Server, Dev-PC and Office-PC regardless of case. Three cards in two
    // columns need a second row whose last cell stays empty.
    QTest::newRow("three in two columns, an empty cell") << 700 << "c" << true << 2 << 2 << false;
    // None of the four names contains a 3, so the match comes from another field. The single card
    // keeps the width of one cell, (1000 - 3 * 16) / 4 = 238, and does not stretch over the row.
    QTest::newRow("one in four columns") << 1000 << "3" << true << 4 << 1 << true;
    // The list view overrides the width rule: 940 would give four columns in the grid.
    QTest::newRow("list view at 940") << 940 << "" << false << 1 << 4 << true;
}

void TestDesktopsSection::savedDeviceColumnsFollowTheWidth() {
    QFETCH(int, width);
    QFETCH(QString, searchQuery);
    QFETCH(bool, isGridView);
    QFETCH(int, columns);
    QFETCH(int, rows);
    // The panel draws from a state passed to render(), so search and view can be set here without
    // a section or any clicks.
    kelvor::DesktopsSectionState state;
    state.searchQuery = searchQuery;
    state.isGridView = isGridView;
    QWidget window;
    // The window owns the panel through Qt's parent link and deletes it when the test returns.
    auto* panel = new SavedDevicesPanel(&window);
    panel->render(state);
    // From another width first, so the columns must follow a resize.
    panel->resize(width < 940 ? 1200 : 300, 900);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    panel->resize(width, 900);
    QCoreApplication::processEvents();
    QCOMPARE(panel->columnCount(), columns);

    // The heading's tools sit at the right of the title while both fit, else below it.
    QFETCH(bool, toolsBeside);
    QCOMPARE(panel->toolsBesideTitle(), toolsBeside);
    const auto* grid = panel->findChild<QWidget*>(QStringLiteral("gridViewButton"));
    const auto* search = panel->findChild<QWidget*>(QStringLiteral("searchBox"));
    // Found by its text, so rewording the subtitle means changing it here as well.
    const QLabel* subtitle = nullptr;
    for (const QLabel* label : panel->findChildren<QLabel*>()) {
        if (label->text() == QStringLiteral("Quickly connect to your devices and servers")) {
            subtitle = label;
        }
    }
    QVERIFY(subtitle != nullptr);
    // Both positions are worked out at each call, so QTRY_VERIFY below sees the layout as it
    // settles and not one stale value.
    const auto searchAt = [&] {
        return search->mapTo(panel, QPoint(0, 0));
    };
    const auto subtitleBottom = [&] {
        return subtitle->mapTo(panel, QPoint(0, subtitle->height())).y();
    };
    if (toolsBeside) {
        // The point at grid->width() lies one past the button's last pixel, so it equals the
        // panel's width exactly when the button ends flush with the right edge.
        QCOMPARE(grid->mapTo(panel, QPoint(grid->width(), 0)).x(), width);
        QVERIFY(searchAt().y() < subtitleBottom());
    } else {
        QCOMPARE(searchAt().x(), 0);
        QTRY_VERIFY(searchAt().y() > subtitleBottom());
    }

    // Cells of one equal width, filled left to right in rows, the cards of a row top-aligned.
    const int cellWidth = (width - (columns - 1) * 16) / columns;
    // Collects the distinct left and top edges: their numbers are the columns in use and the rows.
    QList<int> lefts;
    QList<int> tops;
    for (const SavedDeviceCard* card : panel->shownCards()) {
        QVERIFY(card->isVisible());
        // The expected width is rounded down, for example (540 - 16) / 2 = 262, so a layout that
        // spreads leftover pixels may differ by one.
        QVERIFY2(qAbs(card->width() - cellWidth) <= 1, qPrintable(QString::number(card->width())));
        if (!lefts.contains(card->x())) {
            lefts << card->x();
        }
        if (!tops.contains(card->y())) {
            tops << card->y();
        }
    }
    // With fewer cards than columns only the filled cells count: one card in four columns gives
    // one left edge.
    QCOMPARE(lefts.size(), std::min(columns, static_cast<int>(panel->shownCards().size())));
    QCOMPARE(lefts.first(), 0);
    QCOMPARE(tops.size(), rows);
    for (int index = 1; index < panel->shownCards().size(); ++index) {
        const SavedDeviceCard* before = panel->shownCards().at(index - 1);
        const SavedDeviceCard* card = panel->shownCards().at(index);
        // A multiple of columns starts a new row. With two columns, cards 0 and 1 share a row and
        // card 2 begins the next at x 0.
        if (index % columns == 0) {
            QCOMPARE(card->x(), 0);
            // A lower bound only, because a taller card elsewhere in the row above may push this
            // one further down.
            QVERIFY(card->y() >= before->geometry().bottom() + 16);
        } else {
            QCOMPARE(card->y(), before->y());
            QVERIFY(qAbs(card->x() - (before->geometry().right() + 1 + 16)) <= 1);
        }
    }
}

// One screen is carried through sorting, searching and switching views, so later steps rely on
// what earlier ones left, such as the IP order and the text "SERVER".
void TestDesktopsSection::savedDevicesSearchSortAndView() {
    Screen screen;
    QCOMPARE(screen.shownNames(), (QStringList{"Backup-Server", "Dev-PC", "Office-PC", "Ubuntu-Server"}));
    QCOMPARE(screen.starredNames(), QStringList{"Office-PC"});
    QVERIFY(screen.card(QStringLiteral("Office-PC"))
                ->findChild<QWidget*>(QStringLiteral("favoriteStar"))
                ->isVisible());
    QCOMPARE(screen.section->state().sortBy, QStringLiteral("Name"));
    QVERIFY(screen.section->state().isGridView);

    // The sort menu marks the current entry; choosing the other sorts by it.
    auto* sortButton = screen.button(QStringLiteral("sortButton"));
    QCOMPARE(sortButton->text(), QStringLiteral("Sort: Name"));
    QTest::mouseClick(sortButton, Qt::LeftButton);
    auto* menu = screen.find<QMenu>(QStringLiteral("sortMenu"));
    QTRY_VERIFY(menu->isVisible());
    QCOMPARE(menu->actions().size(), 2);
    QCOMPARE(menu->actions().at(0)->text(), QStringLiteral("Sort: Name"));
    QCOMPARE(menu->actions().at(1)->text(), QStringLiteral("Sort: IP Address"));
    QVERIFY(menu->actions().at(0)->isChecked());
    QVERIFY(!menu->actions().at(1)->isChecked());
    // trigger() fires the entry without closing the popup, so the menu is hidden by hand before
    // the test goes on.
    menu->actions().at(1)->trigger();
    menu->hide();
    // The stored key is "IP" while the menu entry reads "Sort: IP Address". The button's caption
    // is built from the key.
    QCOMPARE(screen.section->state().sortBy, QStringLiteral("IP"));
    QCOMPARE(sortButton->text(), QStringLiteral("Sort: IP"));
    QVERIFY(menu->actions().at(1)->isChecked());
    QCOMPARE(screen.shownNames(), (QStringList{"Ubuntu-Server", "Backup-Server", "Office-PC", "Dev-PC"}));

    // Searching keeps the sort; a search that leaves nothing says so.
    auto* search = screen.find<QLineEdit>(QStringLiteral("searchField"));
    QCOMPARE(search->placeholderText(), QStringLiteral("Search devices..."));
    // Ubuntu-Server is the one name without a "c", so it drops out and the other three stay in IP
    // order.
    search->setText(QStringLiteral("c"));
    QCOMPARE(screen.section->state().searchQuery, QStringLiteral("c"));
    QCOMPARE(screen.shownNames(), (QStringList{"Backup-Server", "Office-PC", "Dev-PC"}));
    for (const QString& nothing : {QStringLiteral("production"), QStringLiteral("online")}) {
        search->setText(nothing);
        QVERIFY(screen.shownNames().isEmpty());
        auto* empty = screen.find<QLabel>(QStringLiteral("noDevicesText"));
        QVERIFY(empty->isVisible());
        QCOMPARE(empty->text(), QStringLiteral("No devices matching search."));
        // findChildren() also returns hidden cards, which shownCards() leaves out. This catches a
        // card that was dropped from the list but left on screen.
        for (const SavedDeviceCard* card : screen.section->findChildren<SavedDeviceCard*>()) {
            QVERIFY(!card->isVisible());
        }
    }
    // The upper-case text matches both servers, so the search ignores case. It stays in the field
    // for the view switches below.
    search->setText(QStringLiteral("SERVER"));
    QVERIFY(!screen.find<QLabel>(QStringLiteral("noDevicesText"))->isVisible());

    // The list view and back keep the search text and the sort key.
    QVERIFY(screen.savedDevices()->columnCount() > 1);
    QTest::mouseClick(screen.button(QStringLiteral("listViewButton")), Qt::LeftButton);
    // Lets the new layout run before the positions of the cards are read.
    QCoreApplication::processEvents();
    QVERIFY(!screen.section->state().isGridView);
    QCOMPARE(screen.savedDevices()->columnCount(), 1);
    const QRect first = screen.geometryOf(QStringLiteral("deviceCard-Ubuntu-Server"));
    const QRect second = screen.geometryOf(QStringLiteral("deviceCard-Backup-Server"));
    QCOMPARE(first.left(), second.left());
    // In the list view a card takes the panel's full width, not one grid cell.
    QCOMPARE(first.width(), screen.savedDevices()->width());
    QVERIFY(second.top() > first.bottom());
    // The page grows with the list, so the scroll area reaches its last card.
    auto* page = screen.find<QWidget>(QStringLiteral("desktopsPage"));
    const SavedDeviceCard* last = screen.savedDevices()->shownCards().constLast();
    QVERIFY(last->mapTo(page, QPoint(0, last->height())).y() <= page->height());
    // Even a wider screen must not bring the columns back while the list view is on. The same
    // width then gives four once the grid is chosen.
    screen.resizeTo(1400);
    QCOMPARE(screen.savedDevices()->columnCount(), 1);
    QTest::mouseClick(screen.button(QStringLiteral("gridViewButton")), Qt::LeftButton);
    QVERIFY(screen.section->state().isGridView);
    QCOMPARE(screen.savedDevices()->columnCount(), 4);
    QCOMPARE(search->text(), QStringLiteral("SERVER"));
    QCOMPARE(screen.section->state().searchQuery, QStringLiteral("SERVER"));
    QCOMPARE(screen.section->state().sortBy, QStringLiteral("IP"));
    QCOMPARE(screen.shownNames(), (QStringList{"Ubuntu-Server", "Backup-Server"}));
}

// A card's Connect button calls the device by name, its SSH and Files buttons by IP address. The
// last button opens no dialog and only shows a message.
void TestDesktopsSection::savedDeviceCardActions_data() {
    QTest::addColumn<QString>("card");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("target");  // empty: no dialog
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<QString>("message");

    QTest::newRow("Connect: the name") << "Office-PC"
                                       << "deviceConnectButton"
                                       << "Desk Office-PC"
                                       << "Office-PC"
                                       << "Remote Desktop"
                                       << "";
    QTest::newRow("SSH: the IP") << "Office-PC"
                                 << "deviceSshButton"
                                 << "Desk 192.168.1.10"
                                 << "192.168.1.10"
                                 << "SSH Terminal"
                                 << "";
    QTest::newRow("Files: the IP") << "Ubuntu-Server"
                                   << "deviceFilesButton"
                                   << "Desk 10.0.0.15"
                                   << "10.0.0.15"
                                   << "SFTP File Transfer"
                                   << "";
    QTest::newRow("more") << "Dev-PC"
                          << "deviceMoreButton"
                          << ""
                          << ""
                          << ""
                          << "Device options for Dev-PC";
}

void TestDesktopsSection::savedDeviceCardActions() {
    QFETCH(QString, card);
    QFETCH(QString, button);
    QFETCH(QString, target);
    Screen screen;
    // The field and the type are set to values that no row expects from them, so a card that used
    // them by mistake would show. The Connect row, for example, wants Remote Desktop although SFTP
    // is selected.
    screen.typeTarget(QStringLiteral("315 770 412"));
    QTest::mouseClick(screen.protocolButton(2), Qt::LeftButton);
    // The buttons have the same object names on every card, so the search starts from the one card
    // and not from the host.
    auto* control = screen.card(card)->findChild<QAbstractButton*>(button);
    QVERIFY(control != nullptr);
    QTest::mouseClick(control, Qt::LeftButton);

    if (target.isEmpty()) {
        QTEST(screen.messages->currentText(), "message");
        QCOMPARE(screen.messages->currentDurationMs(), 4000);
        // As in the blank-target test, a dialog that opens late gets its chance before its absence
        // is checked.
        QCoreApplication::processEvents();
        QVERIFY(screen.dialog() == nullptr);
    } else {
        QTRY_VERIFY(screen.dialog() != nullptr);
        const kelvor::RemoteSessionInputs& inputs = screen.dialog()->state().inputs();
        QCOMPARE(inputs.target, target);
        QTEST(inputs.ip, "ip");
        QTEST(inputs.protocol, "protocol");
        QVERIFY(!inputs.isHost && !inputs.isIncoming && !inputs.sessionId.has_value());
        QCOMPARE(screen.messages->currentText(), QString());
    }
    // The cards leave the target field and the selected connection type alone.
    QCOMPARE(screen.section->state().targetField, QStringLiteral("315 770 412"));
    QCOMPARE(static_cast<int>(screen.section->state().selectedProtocol), 2);
}

// That every control is heard as it reads is the accessible-names sweep's to check.
void TestDesktopsSection::controlsAreNamedAndReachableByKeyboard() {
    Screen screen;
    QList<QWidget*> controls;
    for (QAbstractButton* button : screen.section->findChildren<QAbstractButton*>()) {
        controls.append(button);
    }
    controls.append(screen.field());
    // A floor on the number of controls, so that the loop below cannot pass by finding nothing to
    // check.
    QVERIFY(controls.size() >= 13);
    for (QWidget* control : controls) {
        // Tests the Tab bit alone, so policies that add click or wheel focus pass as well.
        QVERIFY2((control->focusPolicy() & Qt::TabFocus) != 0, qPrintable(control->objectName()));
    }
    QCOMPARE(screen.field()->accessibleName(), QStringLiteral("Enter Desk ID or IP address"));
    QCOMPARE(screen.button(QStringLiteral("favoriteButton"))->accessibleName(),
             QStringLiteral("Save to Favorites"));
    QCOMPARE(screen.button(QStringLiteral("copyIdButton"))->accessibleName(), QStringLiteral("Copy ID"));
    // Mouse events pass through the picture to whatever lies beneath it, so it cannot swallow
    // clicks meant for a control.
    QVERIFY(
        screen.find<QWidget>(QStringLiteral("heroPicture"))->testAttribute(Qt::WA_TransparentForMouseEvents));

    // Space on a focused connection type button selects it, as a click does.
    screen.protocolButton(2)->setFocus();
    QTest::keyClick(screen.protocolButton(2), Qt::Key_Space);
    QCOMPARE(static_cast<int>(screen.section->state().selectedProtocol), 2);
    // A second Space must leave the button selected: it picks one of several types and does not
    // toggle.
    QTest::keyClick(screen.protocolButton(2), Qt::Key_Space);
    QVERIFY(screen.protocolButton(2)->isSelected());
}

void TestDesktopsSection::heroPictureFadesTowardsTheLeft_data() {
    QTest::addColumn<bool>("pictureExists");
    QTest::newRow("picture") << true;
    QTest::newRow("missing picture") << false;
}

// Paints a white picture over black, so the brightness of a pixel tells how opaque the picture is
// there. Left must be nearly black, right clearly bright.
void TestDesktopsSection::heroPictureFadesTowardsTheLeft() {
    QFETCH(bool, pictureExists);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("hero.jpg"));
    if (pictureExists) {
        QImage white(96, 42, QImage::Format_RGB32);
        white.fill(Qt::white);
        QVERIFY(white.save(path));
    }
    // The path is passed in either case. Without a file the widget must still construct and paint,
    // and just report that it has no picture.
    kelvor::HeroPicture picture(path);
    picture.resize(400, 120);
    QCOMPARE(picture.hasPicture(), pictureExists);

    QImage shown(picture.size(), QImage::Format_RGB32);
    shown.fill(Qt::black);
    // DrawChildren without DrawWindowBackground keeps the widget's own background out, so black
    // remains wherever the picture does not cover.
    picture.render(&shown, QPoint(), QRegion(), QWidget::DrawChildren);
    // Both samples lie at half the height, a few pixels in from the left and right edges.
    const int left = qGray(shown.pixel(2, 60));
    const int right = qGray(shown.pixel(397, 60));
    QVERIFY2(left < 20, qPrintable(QString::number(left)));
    if (pictureExists) {
        QVERIFY2(right > 150, qPrintable(QString::number(right)));
    } else {
        // With no picture nothing at all may be painted, so the black fill stays exact.
        QCOMPARE(right, 0);
    }

    // Another size is composed afresh from the file read at the start.
    QVERIFY(QFile::remove(path) || !pictureExists);
    // The file has been deleted by now, so composing for 300 by 90 must work from the image held
    // in memory.
    picture.resize(300, 90);
    shown = QImage(picture.size(), QImage::Format_RGB32);
    shown.fill(Qt::black);
    picture.render(&shown, QPoint(), QRegion(), QWidget::DrawChildren);
    QCOMPARE(qGray(shown.pixel(297, 45)) > 150, pictureExists);
}

// QTEST_MAIN supplies a main() with the QApplication that widgets need. The .moc file is included
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestDesktopsSection)
#include "test_desktops_section.moc"
