// Every control a person uses reaches a screen reader as the text the person sees, in every
// section and dialog: a button as its label (an ampersand included), an icon-only button as its
// hover hint, a field or switch as the label that names it, else as its hint, a selector as its
// choice. Painted texts report what they draw.
#include "screens/desktop_shell.h"
#include "screens/incoming_call_prompt.h"
#include "screens/remote_session_dialog.h"
#include "screens/sections/connect/desktops_section.h"
#include "screens/sections/devices/add_device_dialog.h"
#include "services/device_identity.h"
#include "services/signaling_service.h"
#include "support/signal_server_fixture.h"
#include "support/test_environment.h"
#include "theme/animation.h"
#include "widgets/elided_label.h"
#include "widgets/pill.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include <memory>
#include <utility>
#include <vector>

using namespace kelvor;

namespace {

// Picks the text by priority: the button's own label, the label that has the control as its buddy,
// a field's placeholder, and last the tool tip. A switch without text but with a buddy label is
// thus expected to be heard as that label, even if it has a tool tip too.
QString visibleText(const QWidget* control) {
    if (const auto* button = qobject_cast<const QAbstractButton*>(control);
        button && !button->text().isEmpty()) {
        return button->text();
    }
    // The search covers the control's whole window because a label need not share a parent with
    // the control it names. The first matching buddy wins.
    for (const QLabel* label : control->window()->findChildren<QLabel*>()) {
        if (label->buddy() == control) {
            return label->text();
        }
    }
    // A field ends here even when its placeholder is empty. It does not fall back to the tool tip,
    // so a field with neither label nor placeholder is reported.
    if (const auto* field = qobject_cast<const QLineEdit*>(control)) {
        return field->placeholderText();
    }
    return control->toolTip();
}

// A widget without an accessible interface counts as silent: the empty name then differs from
// whatever the widget shows.
QString heardName(QWidget* widget) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible ? accessible->text(QAccessible::Name) : QString();
}

// "where: object: heard "...", shown "..."" for every control and painted text of `root` whose
// announced name is not what it shows; `controls` counts the controls seen.
QStringList mismatches(const QString& where, QWidget* root, int& controls) {
    // Does not ask whether a widget is visible, so hidden pages and views are checked along with
    // the shown ones. The counter is added to and not reset, which lets the caller total it over
    // several roots.
    QStringList found;
    const auto check = [&](QWidget* widget, const QString& shown) {
        const QString heard = heardName(widget);
        // Empty text is a mismatch of its own. An icon button without a tool tip would otherwise
        // pass, with nothing shown equal to nothing heard.
        if (shown.isEmpty() || heard != shown) {
            found << QStringLiteral("%1: %2 (%3): heard \"%4\", shown \"%5\"")
                         .arg(where, widget->objectName(), QLatin1String(widget->metaObject()->className()),
                              heard, shown);
        }
    };
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        if (qobject_cast<QAbstractButton*>(widget) || qobject_cast<QLineEdit*>(widget)) {
            ++controls;
            check(widget, visibleText(widget));
        } else if (const auto* selector = qobject_cast<QComboBox*>(widget)) {
            ++controls;
            // A selector is expected to be heard as its current choice, so a buddy label is not
            // looked up for it.
            check(widget, selector->currentText());
        } else if (const auto* label = qobject_cast<ElidedLabel*>(widget);
                   label && !label->text().isEmpty()) {
            // Painted texts are compared but not counted, and empty ones are skipped because they
            // draw no words. This keeps the final minimum a measure of real controls.
            check(widget, label->text());
        } else if (const auto* pill = qobject_cast<Pill*>(widget); pill && !pill->text().isEmpty()) {
            check(widget, pill->text());
        }
    }
    return found;
}

}  // namespace

// Builds the windows and dialogs in one test, keeps them alive together and then walks them all in
// a single loop, so one failure message lists every mismatch found.
class TestAccessibleNames : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { Animation::setDurationFactor(0.0); }

    void everyControlIsAnnouncedAsShown() {
        test::TemporaryAppData appData;
        test::SignalServerFixture server;
        // The same id and port go into the seeded identity and into the client's configuration
        // below, so the shell and the client agree on who and where they are.
        appData.seedIdentity(QStringLiteral("824631908"), server.port());
        DeviceIdentity identity;
        SignalingService signaling;
        signaling.setLogSink([](const QString&) {});
        signaling.configure(QStringLiteral("824631908"), QStringLiteral("127.0.0.1"), server.port());
        signaling.connect();
        // Has to hold before any session dialog is made: the one opened as an outgoing call is
        // expected to be waiting, which the same call on the unconnected client is not.
        QTRY_VERIFY(signaling.isConnected());
        // Left unconfigured and unconnected on purpose, for the error view and for the prompt
        // whose caller leaves.
        SignalingService offline;

        DesktopShell shell(identity, signaling);
        shell.resize(1280, 820);
        shell.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shell));

        // The session dialog in each of its views: the views it is not in are built but hidden.
        const auto sessionDialog = [](SignalingService& client, bool isHost) {
            auto dialog = std::make_unique<RemoteSessionDialog>(
                RemoteSessionInputs{.target = QStringLiteral("Desk 315 770 412"),
                                    .ip = QStringLiteral("315 770 412"),
                                    .protocol = QStringLiteral("Remote Desktop"),
                                    .sessionId = isHost ? std::optional(QStringLiteral("s-1")) : std::nullopt,
                                    .isHost = isHost,
                                    .isIncoming = isHost},
                client);
            dialog->show();
            return dialog;
        };
        // Two inputs select the three views: outgoing on the connected client gives Waiting, host
        // on the connected client gives Live, and outgoing on the offline client gives Error. Each
        // is verified, as a dialog in the wrong view would leave another one unchecked as the
        // current view.
        const auto waiting = sessionDialog(signaling, false);
        QCOMPARE(waiting->state().view(), SessionView::Waiting);
        const auto live = sessionDialog(signaling, true);
        QCOMPARE(live->state().view(), SessionView::Live);
        const auto error = sessionDialog(offline, false);
        QCOMPARE(error->state().view(), SessionView::Error);
        IncomingCallPrompt prompt(IncomingCall(QStringLiteral("s-2"), QStringLiteral("315 770 412"),
                                               QStringLiteral("Office-PC"), QStringLiteral("SSH Terminal")),
                                  signaling);
        prompt.show();
        // Once the caller has gone, Decline reads "Close".
        IncomingCallPrompt abandoned(
            IncomingCall(QStringLiteral("s-3"), QStringLiteral("315 770 412"), QStringLiteral("Office-PC"),
                         QStringLiteral("Remote Desktop")),
            offline);
        abandoned.show();
        // The test raises the signal itself, since this client has no server to hear from. The id
        // must be the one the prompt was made with, s-3. The wait that follows allows for a
        // reaction that comes through the event loop.
        emit offline.onCallEnded(QStringLiteral("s-3"));
        QTRY_VERIFY(abandoned.request().hasCallerLeft);
        AddDeviceDialog addDevice;
        addDevice.show();

        // The Connect screen's three dialogs, stacked over the window.
        auto* connectScreen = qobject_cast<DesktopsSection*>(shell.section(0));
        QVERIFY(connectScreen != nullptr);
        connectScreen->showQrShareDialog();
        connectScreen->showImportQrDialog();
        connectScreen->showUnattendedAccessDialog();
        // Gives null when the dialog is absent, does not have the dialog role or has no name. The
        // null goes into the list of roots, where the loop's check turns it into a failure that
        // names the dialog.
        const auto connectDialog = [&shell](const char* name) {
            auto* dialog = shell.findChild<QWidget*>(QLatin1String(name));
            // A dialog announces itself by its title.
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(dialog);
            return accessible != nullptr && accessible->role() == QAccessible::Dialog &&
                           !accessible->text(QAccessible::Name).isEmpty()
                       ? dialog
                       : nullptr;
        };

        // These pointers do not own anything. The entries live in local variables or inside the
        // shell, so all of them outlast the walk.
        std::vector<std::pair<QString, QWidget*>> roots{
            {QStringLiteral("device QR dialog"), connectDialog("qrShareDialog")},
            {QStringLiteral("import QR dialog"), connectDialog("importQrDialog")},
            {QStringLiteral("unattended access dialog"), connectDialog("unattendedAccessDialog")},
            {QStringLiteral("navigation"), shell.findChild<QWidget*>(QStringLiteral("navigationColumn"))},
            {QStringLiteral("waiting session"), waiting.get()},
            {QStringLiteral("live session"), live.get()},
            {QStringLiteral("session error"), error.get()},
            {QStringLiteral("incoming prompt"), &prompt},
            {QStringLiteral("abandoned prompt"), &abandoned},
            {QStringLiteral("add-device dialog"), &addDevice},
        };
        // Takes in every section, including those the shell is not showing at the moment; the walk
        // does not depend on visibility.
        for (int index = 0; index < DesktopShell::kSectionCount; ++index) {
            roots.emplace_back(QStringLiteral("section %1").arg(index), shell.section(index));
        }

        QStringList found;
        int controls = 0;
        for (const auto& [where, root] : roots) {
            QVERIFY2(root != nullptr, qPrintable(where));
            found << mismatches(where, root, controls);
        }
        // The Connect screen's sort menu, a pop-up: every entry is heard as it reads.
        auto* sortButton = shell.section(0)->findChild<QAbstractButton*>(QStringLiteral("sortButton"));
        QVERIFY(sortButton != nullptr);
        sortButton->click();
        // The menu is looked up a single time, so it must exist once click() has returned. Only
        // its appearance on screen is waited for.
        auto* sortMenu = shell.section(0)->findChild<QMenu*>(QStringLiteral("sortMenu"));
        QTRY_VERIFY(sortMenu != nullptr && sortMenu->isVisible());
        QAccessibleInterface* menu = QAccessible::queryAccessibleInterface(sortMenu);
        // Besides fixing the number of entries, this keeps the loop from passing on an empty menu
        // and keeps the index within the actions it is paired with.
        QCOMPARE(menu->childCount(), 2);
        for (int index = 0; index < menu->childCount(); ++index) {
            const QString heard = menu->child(index)->text(QAccessible::Name);
            const QString shown = sortMenu->actions().at(index)->text();
            if (heard != shown) {
                found << QStringLiteral("sort menu: heard \"%1\", shown \"%2\"").arg(heard, shown);
            }
        }
        // Closed before the final checks, because a failing check returns at once and would leave
        // the pop-up open.
        sortMenu->hide();
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
        // The walk reached the controls: the six entries, the Connect and Settings screens, the
        // dialogs' buttons.
        QVERIFY2(controls >= 45, qPrintable(QString::number(controls)));
    }
};

// The test class is defined in this source file, so the code moc generates for it has to be
// included below.
QTEST_MAIN(TestAccessibleNames)
#include "test_accessible_names.moc"
