/*
 * Drives the settings screen by mouse, keys and accessible actions, and checks what it stores,
 * where the client connects and what the user is told. The tests build a SettingsDesk against a
 * local signaling server: its own APPDATA folder holds the files, the screen and the test share
 * one identity and one signaling service, and messages are read from the queue on the host widget.
 * Saving the signaling server stores and reconnects at once but confirms after a delay, so those
 * tests wait for the message. Relay servers are stored and confirmed within the press itself.
 */
#include "screens/sections/settings/settings_section.h"
#include "services/device_identity.h"
#include "services/ice_server_settings.h"
#include "services/signaling_service.h"
#include "support/named_widgets.h"
#include "support/signal_server_fixture.h"
#include "support/test_environment.h"
#include "theme/animation.h"
#include "theme/palette.h"
#include "widgets/pill.h"
#include "widgets/switch_toggle.h"
#include "widgets/transient_messages.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryFile>
#include <QTest>
#include <QVBoxLayout>

#include <array>
#include <memory>

using kelvor::DeviceIdentity;
using kelvor::IceServerSettings;
using kelvor::Pill;
using kelvor::SettingsSection;
using kelvor::SettingsSectionState;
using kelvor::SignalingService;
using kelvor::SwitchToggle;
using kelvor::TransientMessages;
using kelvor::test::SignalServerFixture;
using kelvor::test::TemporaryAppData;

namespace {

// Nine digits, which the screen shows in groups of three.
const QString kDeskId = QStringLiteral("824631908");

// Shortens the pause between connection attempts to 250 ms, so that a client that lost its server
// is back well within the five seconds that the QTRY macros wait by default.
kelvor::SignalingTiming quickRetries() {
    kelvor::SignalingTiming timing;
    timing.reconnectDelayMs = 250;
    return timing;
}

// Declared ahead of its definition because typeRelays, inside SettingsDesk, calls it.
void typeInto(QLineEdit* field, const QString& text);

// One desk: its own APPDATA seeded with the test server, its own services, and the screen in a
// window-sized host that carries the message queue.
struct SettingsDesk {
    // The identity file is seeded before the section is built, because the section fills its
    // fields from the identity at that point. The section is not handed the message queue, only
    // the host widget that holds both. Nothing connects here: a test that needs a live connection
    // calls connectToServer and waits, and the others see the screen unconnected.
    explicit SettingsDesk(int serverPort) {
        appData.seedIdentity(kDeskId, serverPort);
        signaling.setLogSink([](const QString&) {});
        signaling.setIdentity(identity);
        host.resize(1280, 820);
        messages = new TransientMessages(&host);
        section = new SettingsSection(identity, signaling, &host);
        auto* layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(section);
        host.show();
    }

    void connectToServer() { signaling.connect(); }

    template <typename Widget>
    Widget* find(const QString& name) const {
        return kelvor::test::findNamed<Widget>(host, name);
    }
    QLineEdit* hostField() const { return find<QLineEdit>(QStringLiteral("hostField")); }
    QLineEdit* portField() const { return find<QLineEdit>(QStringLiteral("portField")); }
    QAbstractButton* saveButton() const {
        return find<QAbstractButton>(QStringLiteral("saveReconnectButton"));
    }
    Pill* pill() const { return find<Pill>(QStringLiteral("registrationPill")); }
    QLineEdit* field(const char* name) const { return find<QLineEdit>(QLatin1String(name)); }
    QAbstractButton* relayButton() const { return find<QAbstractButton>(QStringLiteral("saveRelayButton")); }
    // Replaces the text of all four fields, an empty argument clearing its field, and leaves the
    // focus in the password field. Nothing is saved until the button or Enter is pressed.
    void typeRelays(const QString& stun, const QString& turn, const QString& user, const QString& password) {
        typeInto(field("stunField"), stun);
        typeInto(field("turnField"), turn);
        typeInto(field("turnUserField"), user);
        typeInto(field("turnPasswordField"), password);
    }

    // Members are destroyed from the bottom up: the host takes the messages and the section with
    // it while the identity and the signaling service are still alive, and the APPDATA folder goes
    // last.
    TemporaryAppData appData;
    DeviceIdentity identity;
    SignalingService signaling{quickRetries()};
    QWidget host;
    TransientMessages* messages = nullptr;
    // A QPointer because one test deletes the section early. It turns null then, and Qt takes the
    // section out of the host's children, so the host does not delete it a second time.
    QPointer<SettingsSection> section;
};

void typeInto(QLineEdit* field, const QString& text) {
    field->setFocus();
    field->selectAll();
    // Typing no characters would leave the selected text standing, so it is deleted first; this is
    // how the rows with empty text get an empty field. Keys are used rather than setText because
    // only a user's edits emit textEdited.
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
}

// A file that cannot be opened reads the same as an empty one, so tests that need to know whether
// a file is there ask QFileInfo::exists instead.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Where the client went after the save.
enum class Reconnect {
    ToStoredPort,  // a listener on 127.0.0.1 at the stored port sees the attempt
    Fails,         // nothing listens at the stored port
};

// How a person presses a button of the screen.
enum class Press { Mouse, EnterInField, AccessibleAction };

}  // namespace

// The macro specialises a Qt template, so it stands at global scope and not in the namespace
// above.
Q_DECLARE_METATYPE(Reconnect)
Q_DECLARE_METATYPE(Press)

class TestSettingsSection : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void startsFromIdentityAndKeepsTypedText();
    void saveStoresConfiguresAndConfirms_data();
    void saveStoresConfiguresAndConfirms();
    void fieldsOutsideTheRangeAreRefusedAtOnce_data();
    void fieldsOutsideTheRangeAreRefusedAtOnce();
    void unsavedServerStillReconnectsAndSaysSo_data();
    void unsavedServerStillReconnectsAndSaysSo();
    void buttonIsBusyUntilTheDelayHasRun();
    void confirmationAfterLeaving_data();
    void confirmationAfterLeaving();
    void pillFollowsTheConnection();
    void switchesToggleFromSwitchRowAndKeyboard_data();
    void switchesToggleFromSwitchRowAndKeyboard();
    void relayServersSaveByMouseKeyboardAndAction_data();
    void relayServersSaveByMouseKeyboardAndAction();
    void relayPasswordIsKeptOnlyForItsServerAndUser();
    void relayRefusalStoresNothing_data();
    void relayRefusalStoresNothing();
};

// Runs once, before the tests. With animations scaled to zero, the waits below are spent on the
// save delay and the connection rather than on transitions.
void TestSettingsSection::initTestCase() {
    kelvor::Animation::setDurationFactor(0);
}

void TestSettingsSection::startsFromIdentityAndKeepsTypedText() {
    SignalServerFixture server;
    SettingsDesk desk(server.port());

    QCOMPARE(desk.find<QLabel>(QStringLiteral("settingsDeskId"))->text(), QStringLiteral("824 631 908"));
    QCOMPARE(desk.hostField()->text(), QStringLiteral("127.0.0.1"));
    QCOMPARE(desk.portField()->text(), QString::number(server.port()));
    QCOMPARE(desk.saveButton()->text(), QStringLiteral("Save & Reconnect"));
    QVERIFY(desk.saveButton()->isEnabled());
    const SettingsSectionState& state = desk.section->state();
    QVERIFY(state.startAtLogin && state.keepInTray && state.preferDirectP2P);
    QVERIFY(!state.isReconnecting);

    // Typed, unsaved text is neither reset by a later identity change nor by hiding the screen.
    typeInto(desk.hostField(), QStringLiteral("10.1.2.3 "));
    // The identity moves to another host and port while the screen is open. Neither field follows:
    // the typed host keeps even its trailing space, and the port, which was not edited, still
    // shows the test server's.
    desk.identity.updateSignalServer(QStringLiteral("127.0.0.2"), 5000);
    desk.section->hide();
    desk.section->show();
    QCOMPARE(desk.hostField()->text(), QStringLiteral("10.1.2.3 "));
    QCOMPARE(desk.section->state().hostController, QStringLiteral("10.1.2.3 "));
    QCOMPARE(desk.portField()->text(), QString::number(server.port()));
}

// Text that is not a number falls back to port 4001, and spaces around a number are trimmed before
// it is read. Numbers outside 1 to 65535 do not fall back; they are refused, in
// fieldsOutsideTheRangeAreRefusedAtOnce. The last two rows are the ends of the accepted range.
void TestSettingsSection::saveStoresConfiguresAndConfirms_data() {
    QTest::addColumn<QString>("hostText");
    QTest::addColumn<QString>("portText");
    QTest::addColumn<QString>("storedHost");
    QTest::addColumn<int>("storedPort");
    QTest::addColumn<Reconnect>("reconnect");
    QTest::addColumn<QString>("message");

    const QString loopback = QStringLiteral("127.0.0.1");
    QTest::newRow("letters") << loopback << "abc" << loopback << 4001 << Reconnect::ToStoredPort
                             << "Signaling server updated to 127.0.0.1:4001 (Reconnecting...)";
    QTest::newRow("blank") << loopback << "" << loopback << 4001 << Reconnect::ToStoredPort
                           << "Signaling server updated to 127.0.0.1:4001 (Reconnecting...)";
    QTest::newRow("spaces only") << loopback << "   " << loopback << 4001 << Reconnect::ToStoredPort
                                 << "Signaling server updated to 127.0.0.1:4001 (Reconnecting...)";
    QTest::newRow("spaces around both") << "  127.0.0.1 "
                                        << " 8080 " << loopback << 8080 << Reconnect::ToStoredPort
                                        << "Signaling server updated to 127.0.0.1:8080 (Reconnecting...)";
    QTest::newRow("lowest port") << loopback << "1" << loopback << 1 << Reconnect::Fails
                                 << "Signaling server updated to 127.0.0.1:1 (Reconnecting...)";
    QTest::newRow("highest port") << loopback << "65535" << loopback << 65535 << Reconnect::ToStoredPort
                                  << "Signaling server updated to 127.0.0.1:65535 (Reconnecting...)";
}

// The save has two halves: storing and opening the new connection happen within the click, and the
// confirmation follows after the delay. The checks go in that order.
void TestSettingsSection::saveStoresConfiguresAndConfirms() {
    QFETCH(QString, hostText);
    QFETCH(QString, portText);
    QFETCH(QString, storedHost);
    QFETCH(int, storedPort);
    QFETCH(Reconnect, reconnect);
    QFETCH(QString, message);

    SignalServerFixture server;
    QVERIFY2(server.isRunning(), qPrintable(server.errorString()));

    // The attempt must land on something of ours on loopback.
    QTcpServer listener;
    // The listener has to be up before the save, or the client's first attempt would be turned
    // away. If another program holds the port the row is skipped, because the client would then
    // reach that program.
    if (reconnect == Reconnect::ToStoredPort && !listener.listen(QHostAddress::LocalHost, storedPort)) {
        QSKIP(qPrintable(QStringLiteral("127.0.0.1:%1 is taken on this machine").arg(storedPort)));
    }
    QSignalSpy dialled(&listener, &QTcpServer::newConnection);

    SettingsDesk desk(server.port());
    desk.connectToServer();
    // Live first, so that Opening after the click can only mean a fresh attempt.
    QTRY_COMPARE(desk.signaling.state(), SignalingService::State::Live);
    QSignalSpy shown(desk.messages, &TransientMessages::messageShown);

    typeInto(desk.hostField(), hostText);
    typeInto(desk.portField(), portText);
    QTest::mouseClick(desk.saveButton(), Qt::LeftButton);
    // Read before the event loop is given more time: when nothing listens at the port, the state
    // soon moves on from Opening to Waiting.
    const SignalingService::State rightAfterSave = desk.signaling.state();

    // A second identity, loaded from disk, shows what was written, apart from what desk.identity
    // holds in memory.
    DeviceIdentity stored;
    stored.load();
    QCOMPARE(stored.deskId(), kDeskId);
    QCOMPARE(stored.signalHost(), storedHost);
    QCOMPARE(stored.signalPort(), storedPort);

    // A new connection was opened, not the old one kept.
    QCOMPARE(rightAfterSave, SignalingService::State::Opening);
    switch (reconnect) {
        case Reconnect::ToStoredPort:
            // An incoming TCP connection is enough. The listener speaks no signaling, so the
            // client cannot be expected to go live on it.
            QTRY_VERIFY(!dialled.isEmpty());
            break;
        case Reconnect::Fails:
            // The pill has no text of its own for a failed attempt: waiting to retry reads as
            // connecting.
            QTRY_COMPARE(desk.signaling.state(), SignalingService::State::Waiting);
            QTRY_COMPARE(desk.pill()->text(), QStringLiteral("Connecting to Signal..."));
            break;
    }

    QTRY_COMPARE(shown.count(), 1);
    QCOMPARE(desk.messages->currentText(), message);
    // current() is dereferenced, which needs a message on show. The wait for the count ensures
    // that, and the message's 4000 ms leave time for the checks.
    const auto& shownMessage = *desk.messages->current();
    QVERIFY(shownMessage.floating);
    QCOMPARE(shownMessage.durationMs, 4000);
    QCOMPARE(shownMessage.background, kelvor::palette::raisedPanel);
    QCOMPARE(shownMessage.iconName, QStringLiteral("check"));
    QCOMPARE(shownMessage.iconColour, kelvor::palette::onlineGreen);
    QVERIFY(shownMessage.borderColour.isValid());

    // The fields keep what was typed; only the stored values are trimmed.
    QCOMPARE(desk.hostField()->text(), hostText);
    QCOMPARE(desk.portField()->text(), portText);
}

void TestSettingsSection::fieldsOutsideTheRangeAreRefusedAtOnce_data() {
    QTest::addColumn<QString>("hostText");
    QTest::addColumn<QString>("portText");
    QTest::addColumn<QString>("message");

    const QString loopback = QStringLiteral("127.0.0.1");
    const QString hostMessage = QStringLiteral("Enter a signaling server host.");
    const QString portMessage = QStringLiteral("Enter a port from 1 to 65535.");
    QTest::newRow("empty host") << ""
                                << "4001" << hostMessage;
    QTest::newRow("blank host") << "   "
                                << "4001" << hostMessage;
    // Both fields are wrong, yet a single message is expected: the host is checked first.
    QTest::newRow("empty host and port 0") << ""
                                           << "0" << hostMessage;
    QTest::newRow("port 0") << loopback << "0" << portMessage;
    // A negative number is still a number, so it is refused where letters would have fallen back
    // to 4001. The spaces around 70000 below do not change that either, as the port is trimmed
    // before its range is checked.
    QTest::newRow("port -1") << loopback << "-1" << portMessage;
    QTest::newRow("port 65536") << loopback << "65536" << portMessage;
    QTest::newRow("port 70000") << loopback << " 70000 " << portMessage;
}

void TestSettingsSection::fieldsOutsideTheRangeAreRefusedAtOnce() {
    QFETCH(QString, hostText);
    QFETCH(QString, portText);
    QFETCH(QString, message);

    SignalServerFixture server;
    SettingsDesk desk(server.port());
    desk.connectToServer();
    QTRY_COMPARE(desk.signaling.state(), SignalingService::State::Live);
    const QByteArray before = readFile(desk.appData.identityFile());
    QSignalSpy shown(desk.messages, &TransientMessages::messageShown);
    // Created after the client went live, so a count of 0 at the end means that the refused save
    // caused no change of connection.
    QSignalSpy connection(&desk.signaling, &SignalingService::onConnectionChanged);

    typeInto(desk.hostField(), hostText);
    typeInto(desk.portField(), portText);
    QTest::mouseClick(desk.saveButton(), Qt::LeftButton);

    // Refused at once: the button never turns busy and the message does not wait for the delay.
    QCOMPARE(desk.signaling.state(), SignalingService::State::Live);
    QVERIFY(!desk.section->state().isReconnecting);
    QVERIFY(desk.saveButton()->isEnabled());
    QCOMPARE(desk.saveButton()->text(), QStringLiteral("Save & Reconnect"));
    // Compared without waiting, because a refusal is shown from within the click, not after the
    // delay as a confirmation is.
    QCOMPARE(shown.count(), 1);
    QCOMPARE(desk.messages->currentText(), message);
    QCOMPARE(desk.messages->current()->background, kelvor::palette::connectingOrange);

    // Nothing stored, in memory or on disk, and the connection left alone past the usual delay.
    QTest::qWait(800);
    QCOMPARE(shown.count(), 1);
    QCOMPARE(connection.count(), 0);
    QCOMPARE(desk.signaling.state(), SignalingService::State::Live);
    QCOMPARE(desk.identity.signalHost(), QStringLiteral("127.0.0.1"));
    QCOMPARE(desk.identity.signalPort(), int(server.port()));
    QCOMPARE(readFile(desk.appData.identityFile()), before);
    // The fields keep the text for correcting.
    QCOMPARE(desk.hostField()->text(), hostText);
    QCOMPARE(desk.portField()->text(), portText);
}

void TestSettingsSection::unsavedServerStillReconnectsAndSaysSo_data() {
    QTest::addColumn<bool>("readOnlyFolder");  // else the profile folder cannot even be created
    QTest::newRow("read-only profile folder") << true;
    QTest::newRow("profile folder blocked by a file") << false;
}

// A save that cannot be written still takes effect for the running program: the client moves to
// the new server, the message is a warning that names the path, and the old file stays whole. Two
// servers are used so that the move can be seen in their counts of desks online.
void TestSettingsSection::unsavedServerStillReconnectsAndSaysSo() {
    QFETCH(bool, readOnlyFolder);

    SignalServerFixture server;
    SignalServerFixture other;
    SettingsDesk desk(server.port());
    desk.connectToServer();
    QTRY_COMPARE(server.statistics().desksOnline, 1u);
    const QString folder = QFileInfo(desk.appData.identityFile()).absolutePath();
    const QByteArray before = readFile(desk.appData.identityFile());

    QTemporaryFile blocker;
    QString unsavedPath;
    // Kept so that the folder can be made writable again; until then no file in it can be added or
    // removed.
    const QFile::Permissions writable = QFileInfo(folder).permissions();
    if (readOnlyFolder) {
        // Read and execute without write let the existing file be opened but no new entry be made
        // in the folder.
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        QFile probe(QDir(folder).filePath(QStringLiteral("probe")));
        // Permission bits do not bind every user, so a trial write decides. The probe is removed
        // and the permissions are put back before QSKIP, which leaves the function at once.
        if (probe.open(QIODevice::WriteOnly)) {
            probe.remove();
            QFile::setPermissions(folder, writable);
            QSKIP("this user writes into read-only folders (root); the blocked row covers it");
        }
        unsavedPath = QDir::toNativeSeparators(desk.appData.identityFile());
    } else {
        // APPDATA names a file, so the Kelvor folder inside it cannot be made.
        QVERIFY(blocker.open());
        qputenv("APPDATA", blocker.fileName().toLocal8Bit());
        unsavedPath = QDir::toNativeSeparators(blocker.fileName() + QStringLiteral("/Kelvor/identity.json"));
    }
    QSignalSpy shown(desk.messages, &TransientMessages::messageShown);

    typeInto(desk.portField(), QString::number(other.port()));
    QTest::mouseClick(desk.saveButton(), Qt::LeftButton);
    // The failed write does not stop the run: the screen is busy as after a good save, and the bad
    // news comes with the delayed message.
    QVERIFY(desk.section->state().isReconnecting);
    QTRY_COMPARE(shown.count(), 1);
    // Put back only once the message is up, so that the whole save met the obstacle, and before
    // the folder is checked. Both are restored in both rows; setting the one that had not changed
    // has no effect.
    QFile::setPermissions(folder, writable);
    qputenv("APPDATA", desk.appData.path().toLocal8Bit());

    QCOMPARE(
        desk.messages->currentText(),
        QStringLiteral("Signaling server set to 127.0.0.1:%1 until Kelvor Atrium closes. It could not be "
                       "saved to %2.")
            .arg(other.port())
            .arg(unsavedPath));
    QCOMPARE(desk.messages->current()->background, kelvor::palette::connectingOrange);
    QVERIFY(!desk.section->state().isReconnecting);

    // The connection moved all the same and the values hold for the run; the file is as it was.
    QTRY_COMPARE(other.statistics().desksOnline, 1u);
    QTRY_COMPARE(server.statistics().desksOnline, 0u);
    QCOMPARE(desk.identity.signalPort(), int(other.port()));
    QCOMPARE(readFile(desk.appData.identityFile()), before);
    // No trace of the failed write; the desk key, made when a server challenges, and the record of
    // the servers that took its proof may stand beside it.
    QStringList files = QDir(folder).entryList(QDir::Files);
    files.removeAll(QStringLiteral("desk.key"));
    files.removeAll(QStringLiteral("registrations.json"));
    QCOMPARE(files, QStringList{QStringLiteral("identity.json")});
}

void TestSettingsSection::buttonIsBusyUntilTheDelayHasRun() {
    SignalServerFixture server;
    SettingsDesk desk(server.port());
    desk.connectToServer();
    QTRY_COMPARE(desk.pill()->text(), QStringLiteral("Online & Registered"));
    QSignalSpy shown(desk.messages, &TransientMessages::messageShown);

    // Enter in a field saves, just as the button does.
    desk.portField()->setFocus();
    // Neither field was edited: saving unchanged values still goes through the whole run, busy
    // button and confirmation included.
    QTest::keyClick(desk.portField(), Qt::Key_Return);
    QVERIFY(desk.section->state().isReconnecting);
    QVERIFY(!desk.saveButton()->isEnabled());
    QCOMPARE(desk.saveButton()->text(), QStringLiteral("Reconnecting..."));
    // isVisible is true only when the widget and its ancestors are shown, so this check depends on
    // SettingsDesk having shown its host.
    QVERIFY(desk.saveButton()->findChild<QWidget*>(QStringLiteral("spinner"))->isVisible());
    // Pressing the button does not itself change the pill.
    QCOMPARE(desk.pill()->text(), QStringLiteral("Online & Registered"));

    // A second Enter while busy starts no second run.
    QTest::keyClick(desk.hostField(), Qt::Key_Return);
    // 300 ms falls inside the delay, so the button must still be busy and no message may be up
    // yet.
    QTest::qWait(300);
    QCOMPARE(shown.count(), 0);
    QCOMPARE(desk.saveButton()->text(), QStringLiteral("Reconnecting..."));

    QTRY_COMPARE(shown.count(), 1);
    QVERIFY(desk.saveButton()->isEnabled());
    QCOMPARE(desk.saveButton()->text(), QStringLiteral("Save & Reconnect"));
    QVERIFY(!desk.saveButton()->findChild<QWidget*>(QStringLiteral("spinner"))->isVisible());
    // A second run would queue its message behind the first.
    QTest::qWait(800);
    QCOMPARE(shown.count(), 1);
    // The first message stays for 4000 ms and is still on show here, so the count of shown
    // messages alone would miss a second one.
    QCOMPARE(desk.messages->queuedCount(), 0);
}

// Hiding leaves the section alive, so its delayed step runs and the confirmation appears on the
// host. Destroying the section has to end that step with it, and no message comes.
void TestSettingsSection::confirmationAfterLeaving_data() {
    QTest::addColumn<bool>("destroy");
    QTest::addColumn<int>("messages");
    QTest::newRow("screen hidden: still confirms") << false << 1;
    QTest::newRow("screen destroyed: nothing happens") << true << 0;
}

void TestSettingsSection::confirmationAfterLeaving() {
    QFETCH(bool, destroy);
    QFETCH(int, messages);

    SignalServerFixture server;
    SettingsDesk desk(server.port());
    QSignalSpy shown(desk.messages, &TransientMessages::messageShown);
    QTest::mouseClick(desk.saveButton(), Qt::LeftButton);
    if (destroy) {
        // Deleting through the QPointer leaves it null, which is why the section's state is read
        // at the end only when it was hidden.
        delete desk.section;
    } else {
        desk.section->hide();
    }
    // One second is longer than the save delay, so a count of 0 means that no message is coming,
    // not that it is late.
    QTest::qWait(1000);
    QCOMPARE(shown.count(), messages);
    if (!destroy) {
        QVERIFY(!desk.section->state().isReconnecting);
    }
}

void TestSettingsSection::pillFollowsTheConnection() {
    SignalServerFixture server;
    SettingsDesk desk(server.port());
    Pill* pill = desk.pill();
    // Nothing has tried to connect yet and the pill already says connecting: it tells registered
    // from not registered, not idle from trying.
    QCOMPARE(pill->text(), QStringLiteral("Connecting to Signal..."));
    QCOMPARE(pill->look().textColour, kelvor::palette::connectingOrange);
    QCOMPARE(pill->accessibleName(), QStringLiteral("Connecting to Signal..."));

    desk.connectToServer();
    QTRY_COMPARE(pill->text(), QStringLiteral("Online & Registered"));
    QCOMPARE(pill->look().textColour, kelvor::palette::onlineGreen);
    QCOMPARE(pill->look().dotColour, kelvor::palette::onlineGreen);

    // A screen built while connected starts from the service's flag, before any event.
    SettingsSection later(desk.identity, desk.signaling);
    // Compared at once, because a connection that is already up brings no further event to correct
    // the pill. The second screen is a local declared after desk, so it is destroyed before the
    // services it refers to.
    QCOMPARE(later.findChild<Pill*>(QStringLiteral("registrationPill"))->text(),
             QStringLiteral("Online & Registered"));

    server.stop();
    QTRY_COMPARE(pill->text(), QStringLiteral("Connecting to Signal..."));
    QCOMPARE(pill->look().textColour, kelvor::palette::connectingOrange);

    // The desk is told nothing about the restart. The client has to find the server again through
    // its own retries, and the pill has to follow without the screen being rebuilt.
    QVERIFY(server.restart());
    QTRY_COMPARE(pill->text(), QStringLiteral("Online & Registered"));
}

void TestSettingsSection::switchesToggleFromSwitchRowAndKeyboard_data() {
    QTest::addColumn<QString>("switchName");
    QTest::addColumn<QString>("accessibleName");
    // The index of the switch's value in the arrays that the test builds: 0 for startAtLogin, 1
    // for keepInTray, 2 for preferDirectP2P.
    QTest::addColumn<int>("flag");
    QTest::newRow("start at login") << "startAtLoginSwitch"
                                    << "Start Kelvor at system login" << 0;
    QTest::newRow("keep in tray") << "keepInTraySwitch"
                                  << "Keep running in system tray / menu bar" << 1;
    QTest::newRow("prefer direct") << "preferDirectP2PSwitch"
                                   << "Prefer direct WebRTC P2P (bypass relay)" << 2;
}

void TestSettingsSection::switchesToggleFromSwitchRowAndKeyboard() {
    QFETCH(QString, switchName);
    QFETCH(QString, accessibleName);
    QFETCH(int, flag);

    SignalServerFixture server;
    SettingsDesk desk(server.port());
    auto* toggle = desk.find<SwitchToggle>(switchName);
    // Looks at the section's state anew on each call, so one lambda serves before and after a
    // toggle.
    const auto flagValue = [&desk, flag] {
        const SettingsSectionState& state = desk.section->state();
        return std::array{state.startAtLogin, state.keepInTray, state.preferDirectP2P}.at(flag);
    };
    // Sets the tested flag to true in a copy and then expects all three to be true, so the result
    // depends on the other two alone. With flag 1, {true, false, true} becomes {true, true, true}
    // and passes; {false, false, true} would not.
    const auto others = [&desk, flag] {
        const SettingsSectionState& state = desk.section->state();
        auto flags = std::array{state.startAtLogin, state.keepInTray, state.preferDirectP2P};
        flags.at(flag) = true;
        return flags == std::array{true, true, true};
    };
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(toggle);
    QVERIFY(accessible != nullptr);
    QCOMPARE(accessible->text(QAccessible::Name), accessibleName);
    QVERIFY(accessible->state().checked);

    QTest::mouseClick(toggle, Qt::LeftButton);
    QCOMPARE(flagValue(), false);
    QVERIFY(!toggle->isChecked());
    QVERIFY(!accessible->state().checked);
    QVERIFY(others());

    // The row's text is part of the click target.
    QWidget* row = toggle->parentWidget();
    // The event goes to the row itself, 10 pixels from its left edge and halfway down. It has to
    // flip the switch exactly once, from false back to true; handled twice, it would end where it
    // began.
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(10, row->height() / 2));
    QCOMPARE(flagValue(), true);
    QVERIFY(toggle->isChecked());

    toggle->setFocus();
    QTest::keyClick(toggle, Qt::Key_Space);
    QCOMPARE(flagValue(), false);
    QVERIFY(others());
}

void TestSettingsSection::relayServersSaveByMouseKeyboardAndAction_data() {
    QTest::addColumn<Press>("press");
    QTest::newRow("mouse") << Press::Mouse;
    QTest::newRow("enter in the password field") << Press::EnterInField;
    QTest::newRow("accessible action") << Press::AccessibleAction;
}

// The three ways of pressing must end in the same save, so the checks after the switch are common
// to them.
void TestSettingsSection::relayServersSaveByMouseKeyboardAndAction() {
    QFETCH(Press, press);
    SignalServerFixture server;
    auto desk = std::make_unique<SettingsDesk>(server.port());
    // Empty by default.
    for (const char* name : {"stunField", "turnField", "turnUserField", "turnPasswordField"}) {
        QCOMPARE(desk->field(name)->text(), QString());
    }
    // The placeholder is how the field tells whether a password is stored, as its text is empty in
    // both cases.
    QCOMPARE(desk->field("turnPasswordField")->placeholderText(), QStringLiteral("Not set"));
    QCOMPARE(desk->field("turnPasswordField")->echoMode(), QLineEdit::Password);
    QCOMPARE(desk->field("turnPasswordField")->accessibleName(), QStringLiteral("TURN Password"));

    desk->typeRelays(QStringLiteral(" stun://stun.example.org:3478 "),
                     QStringLiteral("turn://198.51.100.7:3478?transport=tcp"), QStringLiteral("desk"),
                     QStringLiteral("hunter2 secret"));
    switch (press) {
        case Press::Mouse:
            QTest::mouseClick(desk->relayButton(), Qt::LeftButton);
            break;
        case Press::EnterInField:
            // typeRelays fills the password last, so Enter goes to the field that already has the
            // focus.
            QTest::keyClick(desk->field("turnPasswordField"), Qt::Key_Return);
            break;
        case Press::AccessibleAction:
            QAccessible::queryAccessibleInterface(desk->relayButton())
                ->actionInterface()
                ->doAction(QAccessibleActionInterface::pressAction());
            break;
    }
    // No waiting here: unlike a new signaling server, relay servers are confirmed within the
    // press.
    QCOMPARE(desk->messages->currentText(),
             QStringLiteral("Relay servers saved; they apply from the next live session."));
    // The password is never shown back: the field empties, and says one is kept.
    QCOMPARE(desk->field("turnPasswordField")->text(), QString());
    QCOMPARE(desk->field("turnPasswordField")->placeholderText(), QStringLiteral("Saved (type to replace)"));
    // The field is rewritten with the trimmed text, whereas the host and port fields keep what was
    // typed.
    QCOMPARE(desk->field("stunField")->text(), QStringLiteral("stun://stun.example.org:3478"));

    const QByteArray plain = readFile(IceServerSettings::path());
    // These checks come first because they prove that the file was read; on an empty array the
    // search for the password below would pass without meaning anything. The quotes around the
    // user name match it as a whole string value.
    QVERIFY2(plain.contains("stun://stun.example.org:3478") && plain.contains("\"desk\""), plain.constData());
    QVERIFY2(!plain.contains("hunter2"), plain.constData());
    QVERIFY(!readFile(desk->appData.identityFile()).contains("hunter2"));
    // The password has a file to itself and is stored byte for byte, inner space included, with no
    // line end added.
    QCOMPARE(readFile(IceServerSettings::passwordPath()), QByteArray("hunter2 secret"));
    QCOMPARE(QFileInfo(IceServerSettings::passwordPath()).permissions() & 0077, QFileDevice::Permissions());

    // A new screen shows the servers and the user, and still not the password.
    auto* again = new SettingsSection(desk->identity, desk->signaling);
    // The second screen is built from what is stored, so its fields cannot owe anything to the
    // text typed into the first. It has no parent, so it is deleted by hand, while the desk's
    // services it refers to still exist.
    const auto* password = again->findChild<QLineEdit*>(QStringLiteral("turnPasswordField"));
    QCOMPARE(again->findChild<QLineEdit*>(QStringLiteral("turnField"))->text(),
             QStringLiteral("turn://198.51.100.7:3478?transport=tcp"));
    QCOMPARE(again->findChild<QLineEdit*>(QStringLiteral("turnUserField"))->text(), QStringLiteral("desk"));
    QCOMPARE(password->text(), QString());
    QCOMPARE(password->placeholderText(), QStringLiteral("Saved (type to replace)"));
    delete again;
}

// A stored password belongs to one server and one user. After the first save the password field
// stays empty, and the steps change one thing at a time: the same pair keeps the password, another
// user is refused, and no server at all deletes it.
void TestSettingsSection::relayPasswordIsKeptOnlyForItsServerAndUser() {
    SignalServerFixture server;
    SettingsDesk desk(server.port());
    const QString turn = QStringLiteral("turn://relay.example:3478");
    desk.typeRelays(QString(), turn, QStringLiteral("desk"), QStringLiteral("first"));
    QTest::mouseClick(desk.relayButton(), Qt::LeftButton);
    QCOMPARE(IceServerSettings::load().turnPassword, QStringLiteral("first"));

    // Saved again with the field empty: the stored password stays with its server and user.
    typeInto(desk.field("stunField"), QStringLiteral("stun://stun.example:3478"));
    // Only the STUN server has changed. An empty password field means keep the stored one, not
    // erase it, as long as the TURN server and user are the same.
    QTest::mouseClick(desk.relayButton(), Qt::LeftButton);
    QCOMPARE(IceServerSettings::load().stunServer, QStringLiteral("stun://stun.example:3478"));
    QCOMPARE(IceServerSettings::load().turnPassword, QStringLiteral("first"));

    // Another user does not inherit it.
    desk.messages->clear();
    // With the queue cleared, the text read below comes from this save; the earlier confirmations
    // could otherwise still be on show.
    typeInto(desk.field("turnUserField"), QStringLiteral("other"));
    QTest::mouseClick(desk.relayButton(), Qt::LeftButton);
    QCOMPARE(desk.messages->currentText(), QStringLiteral("Enter the password for the TURN server."));
    // The refused save left the stored user as it was, although the field now shows another.
    QCOMPARE(IceServerSettings::load().turnUser, QStringLiteral("desk"));

    // Clearing the server takes user and password with it.
    typeInto(desk.field("turnUserField"), QStringLiteral("desk"));
    // The user was typed back first, so the emptied server is the only difference from what is
    // stored. The user name still in its field is dropped on saving, since it has no server to
    // belong to.
    typeInto(desk.field("turnField"), QString());
    QTest::mouseClick(desk.relayButton(), Qt::LeftButton);
    QCOMPARE(IceServerSettings::load().turnUser, QString());
    // The password file is removed, not just emptied.
    QVERIFY(!QFileInfo::exists(IceServerSettings::passwordPath()));
    QCOMPARE(desk.field("turnPasswordField")->placeholderText(), QStringLiteral("Not set"));
}

// Each row breaks one rule and gets that rule's message. An empty STUN field is not among the
// faults, as either server may be left out. The turns address has a host and a port and is still
// refused, because of its scheme.
void TestSettingsSection::relayRefusalStoresNothing_data() {
    QTest::addColumn<QString>("stun");
    QTest::addColumn<QString>("turn");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("message");
    QTest::newRow("stun without port") << "stun://stun.example"
                                       << ""
                                       << ""
                                       << "STUN server: add the port, as in stun://stun.example:3478.";
    QTest::newRow("other scheme") << ""
                                  << "turns://relay.example:5349"
                                  << "u"
                                  << "TURN server: enter it as turn://HOST:PORT.";
    QTest::newRow("turn without user") << ""
                                       << "turn://relay.example:3478"
                                       << ""
                                       << "Enter the user name for the TURN server.";
}

void TestSettingsSection::relayRefusalStoresNothing() {
    QFETCH(QString, stun);
    QFETCH(QString, turn);
    QFETCH(QString, user);
    QFETCH(QString, message);
    SignalServerFixture server;
    SettingsDesk desk(server.port());
    // A password is typed in each row, so a missing one cannot be the reason for the refusal.
    desk.typeRelays(stun, turn, user, QStringLiteral("pw"));
    QTest::mouseClick(desk.relayButton(), Qt::LeftButton);
    QCOMPARE(desk.messages->currentText(), message);
    QCOMPARE(desk.messages->current()->background, kelvor::palette::connectingOrange);
    // The desk is new and nothing was saved in it before, so the absence of both files shows that
    // the refused save wrote neither.
    QVERIFY(!QFileInfo::exists(IceServerSettings::path()));
    QVERIFY(!QFileInfo::exists(IceServerSettings::passwordPath()));
    // The fields keep the text for correcting.
    QCOMPARE(desk.field("stunField")->text(), stun);
    // A successful save empties this field; a refused one must not, or the password would have to
    // be typed again after each correction.
    QCOMPARE(desk.field("turnPasswordField")->text(), QStringLiteral("pw"));
}

QTEST_MAIN(TestSettingsSection)
#include "test_settings_section.moc"
