/*
 * Checks how mouse, wheel and key events on a viewer's panel become input events for the host, and
 * which of them are held back. Panel joins a real LiveMediaLink to a NotingPeer through the link's
 * peer factory, so a simulated Qt event goes from the widget through the forwarder and the link
 * into the peer's sent list, which the tests read by index. Panel starts the link, hands it a
 * signed offer and reports it connected before a test sends input. The translation of keys is also
 * tested alone, as a table.
 */
#include "screens/remote_input_forwarder.h"
#include "screens/x_keysyms.h"
#include "services/live_media_link.h"
#include "services/signaling_service.h"
#include "support/signed_media.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

using namespace kelvor;
using Kind = media::InputEvent::Kind;

namespace {

// A viewer's peer whose host has a 1000x500 screen, noting what it is given.
class NotingPeer : public media::Peer {
public:
    bool start() override { return true; }
    bool setRemoteDescription(const std::string&, const std::string&) override { return true; }
    bool addRemoteCandidate(int, const std::string&) override { return true; }
    int droppedMessages() const override { return 0; }
    bool readLatestFrame(media::FrameReader&) override { return false; }
    std::uint64_t framesDecoded() const override { return 0; }
    bool sendInput(const media::InputEvent& event) override {
        sent.append(event);
        return true;
    }
    // Twice as wide as high, so in a square panel the width limits the picture; 1000 over 400
    // makes 2.5 host pixels for each panel pixel.
    media::ScreenSize remoteScreen() const override { return {1000, 500}; }
    int droppedInput() const override { return 0; }
    std::string remoteCertificate() const override { return kelvor::test::kStandInCertificate; }

    QList<media::InputEvent> sent;
};

// A panel of 400x400 between two buttons: the host's picture fills 400x200 of it, 100 from the top.
struct Panel {
    Panel() {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(before);
        panel->setFixedSize(400, 400);
        layout->addWidget(panel);
        layout->addWidget(after);
        // connected() comes last because listener is null until the peer factory has run. The
        // offer is signed with hostKey, whose public half the link was constructed with.
        link.start();
        link.handle(test::signedDescription(hostKey, QStringLiteral("s1"), MediaNegotiation::Kind::Offer));
        listener->connected();
        window.show();
        window.activateWindow();
    }

    SignalingService service;
    NotingPeer* peer = nullptr;
    media::PeerListener* listener = nullptr;
    // Stands above link because members are initialised in the order they are declared, and the
    // link's initialiser takes this key's public half.
    const protocol::DeskKey hostKey = *protocol::DeskKey::generate();
    LiveMediaLink link{service,
                       QStringLiteral("s1"),
                       media::Role::Viewer,
                       false,
                       {protocol::DeskKey::generate(), hostKey.publicKey()},
                       [this](const media::PeerOptions&, media::PeerListener& told, QString*) {
                           // The link owns the peer; the raw pointer kept here is good only while
                           // the link holds that peer.
                           auto made = std::make_unique<NotingPeer>();
                           peer = made.get();
                           listener = &told;
                           return made;
                       }};
    QWidget window;
    QPushButton* before = new QPushButton(QStringLiteral("Before"));
    QWidget* panel = new QWidget;
    QPushButton* after = new QPushButton(QStringLiteral("After"));
    // Declared last, so it is destroyed first, while the panel and the link it refers to still
    // exist.
    RemoteInputForwarder forwarder{*panel, [this] {
                                       return &link;
                                   }};
};

}  // namespace

class TestRemoteInputForwarder : public QObject {
    Q_OBJECT

private slots:
    void keysyms_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("text");
        // Signed and 64 bits wide, so that -1 can stand for no keysym without clashing with an
        // unsigned 32-bit value.
        QTest::addColumn<qint64>("keysym");
        QTest::newRow("a letter") << int(Qt::Key_A) << QStringLiteral("a") << qint64('a');
        QTest::newRow("a capital") << int(Qt::Key_A) << QStringLiteral("A") << qint64('A');
        // With Ctrl held the text is the control character 0x03, so the keysym has to come from
        // the key, as the small letter.
        QTest::newRow("Ctrl+C's control text") << int(Qt::Key_C) << QStringLiteral("\x03") << qint64('c');
        QTest::newRow("a shifted digit") << int(Qt::Key_Exclam) << QStringLiteral("!") << qint64('!');
        QTest::newRow("Latin-1") << int(Qt::Key_Eacute) << QStringLiteral("é") << qint64(0xe9);
        // Past Latin-1 the keysym is the Unicode code point plus 0x01000000: U+20AC gives
        // 0x010020ac. The key is unknown, so the text alone decides.
        QTest::newRow("beyond Latin-1") << int(Qt::Key_unknown) << QStringLiteral("€") << qint64(0x010020ac);
        QTest::newRow("space") << int(Qt::Key_Space) << QStringLiteral(" ") << qint64(0x20);
        QTest::newRow("Return") << int(Qt::Key_Return) << QStringLiteral("\r") << qint64(0xff0d);
        QTest::newRow("Escape") << int(Qt::Key_Escape) << QString() << qint64(0xff1b);
        // Qt reports Shift+Tab as Backtab. Shift travels as a key of its own, so plain Tab is
        // right here.
        QTest::newRow("Backtab is Tab") << int(Qt::Key_Backtab) << QString() << qint64(0xff09);
        QTest::newRow("Shift") << int(Qt::Key_Shift) << QString() << qint64(0xffe1);
        QTest::newRow("Control") << int(Qt::Key_Control) << QString() << qint64(0xffe3);
        QTest::newRow("F12") << int(Qt::Key_F12) << QString() << qint64(0xffc9);
        QTest::newRow("Left") << int(Qt::Key_Left) << QString() << qint64(0xff51);
        QTest::newRow("a media key") << int(Qt::Key_VolumeUp) << QString() << qint64(-1);
        QTest::newRow("F13") << int(Qt::Key_F13) << QString() << qint64(-1);
        QTest::newRow("nothing known") << int(Qt::Key_unknown) << QString() << qint64(-1);
    }
    void keysyms() {
        QFETCH(int, key);
        QFETCH(QString, text);
        QFETCH(qint64, keysym);
        const std::optional<std::uint32_t> found = xKeysymFor(key, text);
        QCOMPARE(found ? qint64(*found) : qint64(-1), keysym);
    }

    // Points land in the host's pixels through the fitted picture; beside it nothing goes, and a
    // button let go beside it is let go at the picture's edge.
    void mapsThePictureToTheHostsScreen() {
        Panel view;
        QVERIFY(QTest::qWaitForWindowActive(&view.window));
        // The picture spans y 100 to 299. This is its centre: x is 200 * 2.5 = 500 and y is (200 -
        // 100) * 2.5 = 250. The click takes the focus and also reaches the host, as a down and an
        // up.
        QTest::mouseClick(view.panel, Qt::LeftButton, {}, QPoint(200, 200));
        QVERIFY(view.panel->hasFocus());
        QTest::mouseClick(view.panel, Qt::LeftButton, {}, QPoint(200, 50));
        // The picture's last pixel: 399 * 2.5 = 997.5 and 199 * 2.5 = 497.5, cut down to 997 and
        // 497. The release at y 390 is below the picture, so y is held to the host's last row,
        // 499.
        QTest::mousePress(view.panel, Qt::RightButton, {}, QPoint(399, 299));
        QTest::mouseRelease(view.panel, Qt::RightButton, {}, QPoint(399, 390));
        QCOMPARE(view.peer->sent.size(), 4);
        const media::InputEvent& press = view.peer->sent.at(0);
        QCOMPARE(press.kind, Kind::ButtonDown);
        QCOMPARE(QPoint(press.x, press.y), QPoint(500, 250));
        QCOMPARE(press.button, 1);
        QCOMPARE(view.peer->sent.at(1).kind, Kind::ButtonUp);
        QCOMPARE(QPoint(view.peer->sent.at(2).x, view.peer->sent.at(2).y), QPoint(997, 497));
        QCOMPARE(view.peer->sent.at(2).button, 3);
        QCOMPARE(QPoint(view.peer->sent.at(3).x, view.peer->sent.at(3).y), QPoint(997, 499));

        // The wheel in whole notches, small turns adding up.
        QWheelEvent half(QPointF(200, 200), view.panel->mapToGlobal(QPointF(200, 200)), {}, QPoint(0, 60),
                         Qt::NoButton, {}, Qt::NoScrollPhase, false);
        // An angle delta of 120 is one notch, so the first 60 sends nothing and is remembered; the
        // second completes the notch.
        QApplication::sendEvent(view.panel, &half);
        QCOMPARE(view.peer->sent.size(), 4);
        QApplication::sendEvent(view.panel, &half);
        QCOMPARE(view.peer->sent.size(), 5);
        QCOMPARE(view.peer->sent.back().kind, Kind::Wheel);
        QCOMPARE(view.peer->sent.back().wheelY, 1);
    }

    // Every key is the host's, Tab too, but a key with no keysym is counted and Ctrl+Tab leaves;
    // the keys and buttons held are let go when focus goes.
    void keysGoToTheHostUntilFocusLeaves() {
        Panel view;
        QVERIFY(QTest::qWaitForWindowActive(&view.window));
        // Taken by its accessible action, as by a click or Tab.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(view.panel);
        QVERIFY(accessible != nullptr && accessible->actionInterface() != nullptr);
        QVERIFY(accessible->text(QAccessible::Description).contains(QStringLiteral("mouse and keys")));
        accessible->actionInterface()->doAction(QAccessibleActionInterface::setFocusAction());
        QVERIFY(view.panel->hasFocus());
        QTest::keyClick(view.panel, Qt::Key_Tab);
        QVERIFY(view.panel->hasFocus());
        QTest::keyClick(view.panel, Qt::Key_VolumeUp);
        // The press and release of one unmapped key count once, and neither is sent.
        QCOMPARE(view.forwarder.droppedKeys(), 1);
        QTest::keyPress(view.panel, Qt::Key_Shift);
        QTest::keyPress(view.panel, 'A', Qt::ShiftModifier);
        // The last argument marks this press as an auto-repeat. It adds no entry, nor does the
        // second Shift press that QTest makes for ShiftModifier: sent holds Tab down, Tab up,
        // Shift down, A down and the button down, 5 in all.
        QTest::simulateEvent(view.panel, true, Qt::Key_A, Qt::ShiftModifier, QStringLiteral("A"), true);
        QTest::mousePress(view.panel, Qt::LeftButton, {}, QPoint(10, 110));
        QCOMPARE(view.peer->sent.size(), 5);
        QCOMPARE(view.peer->sent.at(0).keysym, 0xff09u);
        QCOMPARE(view.peer->sent.at(1).kind, Kind::KeyUp);
        QCOMPARE(view.peer->sent.at(3).keysym, std::uint32_t('A'));

        QTest::keyClick(view.panel, Qt::Key_Tab, Qt::ControlModifier);
        QVERIFY(view.after->hasFocus());
        // Control went down before Tab was pressed with it.
        QCOMPARE(view.peer->sent.size(), 10);
        QCOMPARE(view.peer->sent.at(5).keysym, 0xffe3u);
        QList<std::uint32_t> released;
        // Losing focus lets go A, Shift and Control in entries 6 to 8. Their order is left open,
        // hence the sorting, but the button's release has to follow them.
        for (qsizetype at = 6; at < 9; ++at) {
            QCOMPARE(view.peer->sent.at(at).kind, Kind::KeyUp);
            released.append(view.peer->sent.at(at).keysym);
        }
        std::sort(released.begin(), released.end());
        QCOMPARE(released, (QList<std::uint32_t>{'A', 0xffe1, 0xffe3}));
        QCOMPARE(view.peer->sent.at(9).kind, Kind::ButtonUp);
        // Released where it was pressed: 10 * 2.5 = 25 across and (110 - 100) * 2.5 = 25 down.
        QCOMPARE(QPoint(view.peer->sent.at(9).x, view.peer->sent.at(9).y), QPoint(25, 25));

        view.before->setFocus();
        QTest::keyClick(view.before, Qt::Key_Tab);
        QVERIFY(view.panel->hasFocus());
        QTest::keyClick(view.panel, Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(view.before->hasFocus());
    }
};

QTEST_MAIN(TestRemoteInputForwarder)
#include "test_remote_input_forwarder.moc"
