// A screen reader activates a control through its accessible actions; every checkable and
// pressable control of every section, and of the dialogs a section opens, must then do what a
// click does. Each control is clicked in one fresh section, and pressed (and, when checkable,
// toggled) through QAccessibleActionInterface in others; the window must then read the same.
#include "models/demo_machines.h"
#include "screens/sections/connect/desktops_section.h"
#include "screens/sections/devices/devices_section.h"
#include "screens/sections/file_transfer/file_transfer_section.h"
#include "screens/sections/sessions/sessions_section.h"
#include "screens/sections/settings/settings_section.h"
#include "screens/sections/terminal/terminal_section.h"
#include "section_host.h"
#include "services/device_identity.h"
#include "theme/animation.h"

#include <QAccessible>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>
#include <vector>

using namespace kelvor;

namespace {

// One row of the sweep. A case is built again for every control and every action, so both
// callbacks have to give the same widgets in the same order each time: the sweep recognises a
// control by its position alone.
struct SectionCase {
    QString name;
    // Makes a new section without a parent on each call. SectionHost::show() puts it in the host's
    // layout, which hands ownership to the host window.
    std::function<QWidget*(test::SectionHost&, DeviceIdentity&)> make;
    // Brings the fresh section to the state swept, the way a person would; may be empty.
    std::function<void(test::SectionHost&, QWidget*)> prepare;
    // Only the controls inside the top dialog are swept, not those it covers.
    bool sweepsTopDialog = false;
};

// A section alone in its window-sized host, brought to the state of its case.
struct Desk {
    // The order matters. The modal host and message queue are null until host.show() creates them,
    // so prepare, which may open a dialog, has to come after it. When the window does not get on
    // screen, root stays null, controls() is empty and the test fails on its own checks.
    explicit Desk(const SectionCase& sectionCase) {
        section = sectionCase.make(host, identity);
        if (!host.show(section)) {
            return;
        }
        if (sectionCase.prepare) {
            sectionCase.prepare(host, section);
        }
        // Read once, right after prepare, so a dialog to be swept must already be open when
        // prepare returns.
        root = sectionCase.sweepsTopDialog ? host.modals->topPanel() : section;
    }

    // The visible controls that offer a press or a toggle, in a fixed order.
    QList<QWidget*> controls() const {
        QList<QWidget*> found;
        if (root == nullptr) {
            return found;
        }
        // The search is recursive and follows the order in which children were added. Two desks
        // built from the same case therefore list their controls alike, which is what lets an
        // index stand for the same control in both.
        for (QWidget* widget : root->findChildren<QWidget*>()) {
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
            QAccessibleActionInterface* actions = accessible ? accessible->actionInterface() : nullptr;
            // Visibility takes the ancestors into account, so controls on a hidden page are left
            // out. Offering either action is enough here; the test itself then insists on the
            // particular ones it performs.
            if (widget->isVisible() && actions != nullptr &&
                (actions->actionNames().contains(QAccessibleActionInterface::pressAction()) ||
                 actions->actionNames().contains(QAccessibleActionInterface::toggleAction()))) {
                found.append(widget);
            }
        }
        return found;
    }

    // What a screen reader finds in the window: every shown widget's name, value and checked
    // state, the dialogs open and the message shown with those waiting.
    QStringList reading() const {
        // Walks the whole host window and not just root, so an effect outside the swept part, such
        // as a dialog opening over the section, shows up as well. It needs the overlays made by
        // show(), so it is called after a control has been found, which proves the window came up.
        QStringList lines;
        for (QWidget* widget : host.host.findChildren<QWidget*>()) {
            if (!widget->isVisible()) {
                continue;
            }
            // A line has the form class#objectName "name" = "value" checked. Class and object name
            // change nothing in the comparison of equal windows, but they tell which widget a
            // reported difference belongs to.
            QString line =
                QLatin1String(widget->metaObject()->className()) + QLatin1Char('#') + widget->objectName();
            if (QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget)) {
                line += QStringLiteral(" \"%1\" = \"%2\"%3")
                            .arg(accessible->text(QAccessible::Name), accessible->text(QAccessible::Value),
                                 accessible->state().checked ? QStringLiteral(" checked") : QString());
            }
            lines << line;
        }
        lines << QStringLiteral("dialogs: %1").arg(host.modals->count())
              << QStringLiteral("message: \"%1\", %2 waiting")
                     .arg(host.messages->currentText())
                     .arg(host.messages->queuedCount());
        return lines;
    }

    // Declared before identity because members are built in order: the host seeds the temporary
    // app data in its constructor, and the identity is created with that data in place.
    test::SectionHost host;
    DeviceIdentity identity;
    // Neither pointer owns its widget; both point into the host's widget tree, which deletes them.
    QWidget* section = nullptr;
    QWidget* root = nullptr;
};

QString describe(const QWidget* control) {
    return QStringLiteral("%1 (%2)").arg(control->objectName(), control->accessibleName());
}

}  // namespace

// Qt Test runs the slots in the order they are declared. The last one reads lists that the sweep
// fills, so it must stay below the sweep and needs every row to have run in the same process.
class TestAccessibleActions : public QObject {
    Q_OBJECT

private slots:
    // Readings are taken straight after a click or action without waiting, so a transition still
    // under way could make two equal results look different.
    void initTestCase() { Animation::setDurationFactor(0.0); }

    void actionsDoWhatAClickDoes_data() {
        QTest::addColumn<int>("caseIndex");
        for (int index = 0; index < static_cast<int>(cases().size()); ++index) {
            QTest::newRow(qPrintable(cases().at(static_cast<std::size_t>(index)).name)) << index;
        }
    }

    void actionsDoWhatAClickDoes() {
        QFETCH(int, caseIndex);
        const SectionCase& sectionCase = cases().at(static_cast<std::size_t>(caseIndex));
        // Each control needs a desk of its own, so the number is found first on a desk that is
        // gone again when the lambda returns. Three controls of which one is checkable take 1 desk
        // for counting, 3 for clicking and 1 + 1 + 2 for the actions, 8 in all.
        const int controlCount = [&] {
            const Desk desk(sectionCase);
            return static_cast<int>(desk.controls().size());
        }();
        // With no controls the loop below would not run and the row would pass without testing
        // anything. This also catches a window that was not exposed.
        QVERIFY2(controlCount > 0, "no control found");

        QStringList differences;
        for (int index = 0; index < controlCount; ++index) {
            Desk clicked(sectionCase);
            // value() gives null for an index past the end, so a desk that comes up with fewer
            // controls fails the check instead of reading out of bounds.
            QWidget* control = clicked.controls().value(index);
            QVERIFY(control != nullptr);
            // Taken before the click, since the click may change the accessible name.
            const QString name = describe(control);
            const QStringList before = clicked.reading();
            QTest::mouseClick(control, Qt::LeftButton, {}, control->rect().center());
            const QStringList afterClick = clicked.reading();
            if (afterClick != before) {
                m_changedByClick << sectionCase.name + QLatin1Char('/') + control->objectName();
            }
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
            QStringList actions{QAccessibleActionInterface::pressAction()};
            // Press is tried on every control, toggle on the checkable ones as well, which
            // therefore have to match the click twice.
            if (accessible->state().checkable) {
                actions << QAccessibleActionInterface::toggleAction();
                m_checkable << sectionCase.name + QLatin1Char('/') + control->objectName();
            }

            for (const QString& action : actions) {
                // A new desk for each action: on the clicked one, a second activation would start
                // from the changed state and could undo it.
                Desk acted(sectionCase);
                QWidget* same = acted.controls().value(index);
                QVERIFY(same != nullptr);
                // Guards the pairing by index. Without it, a desk with another order would compare
                // the effects of two different controls.
                QCOMPARE(describe(same), name);
                QAccessibleActionInterface* actionInterface =
                    QAccessible::queryAccessibleInterface(same)->actionInterface();
                QVERIFY2(actionInterface->actionNames().contains(action),
                         qPrintable(name + QLatin1Char(' ') + action));
                actionInterface->doAction(action);
                const QStringList afterAction = acted.reading();
                if (afterAction != afterClick) {
                    QString first;
                    // Runs to the end of the longer reading. If the click leaves 40 lines and the
                    // action 41 with the first 40 equal, index 40 compares an empty string with
                    // the extra line and reports it. Just the first difference is kept, as one
                    // change can alter many lines.
                    for (qsizetype line = 0; line < std::max(afterAction.size(), afterClick.size()); ++line) {
                        if (afterAction.value(line) != afterClick.value(line)) {
                            first = QStringLiteral("clicked: %1\n    %2: %3")
                                        .arg(afterClick.value(line), action, afterAction.value(line));
                            break;
                        }
                    }
                    differences << QStringLiteral("%1 by %2:\n    %3").arg(name, action, first);
                }
            }
        }
        // Differences are gathered over all controls and reported together, so one run shows each
        // control that disagrees.
        QVERIFY2(differences.isEmpty(), qPrintable(differences.join(QLatin1Char('\n'))));
    }

    // The sweep reached the controls the issue was about, and clicks that change the window.
    void sweepReachedTheChoices() {
        // The keys are the case name, a slash and the object name, so renaming a case or a control
        // means changing them here too.
        for (const char* name :
             {"Devices/filterChip_LINUX", "Devices/filterChip_ALL", "Sessions/historyTab",
              "Sessions, history/activeTab", "Connect/protocolButton1", "Settings/keepInTraySwitch",
              "Connect, unattended access dialog/allowUnattendedSwitch"}) {
            QVERIFY2(m_checkable.contains(QLatin1String(name)), name);
        }
        for (const char* name : {"Devices/filterChip_LINUX", "Sessions/historyTab",
                                 "File Transfer/clearCompletedButton", "Terminal/dfPill"}) {
            QVERIFY2(m_changedByClick.contains(QLatin1String(name)), name);
        }
    }

private:
    // Built on the first call and then shared, so the data function and the test see the same rows
    // under the same index. The stored lambdas keep a pointer to this test object and need it to
    // live as long as they are called.
    const std::vector<SectionCase>& cases() {
        static const std::vector<SectionCase> all = [this] {
            const auto connect = [this](test::SectionHost& host, DeviceIdentity&) -> QWidget* {
                auto* section = new DesktopsSection(QStringLiteral("824 631 908"), host.signaling);
                section->setDownloadsFolder(m_downloads.path());
                return section;
            };
            // Turns a member function into a prepare step. The cast is unchecked, so it may be
            // used just for cases whose section comes from connect.
            const auto openDialog = [](void (DesktopsSection::*show)()) {
                return [show](test::SectionHost&, QWidget* section) {
                    (static_cast<DesktopsSection*>(section)->*show)();
                };
            };
            // The name is copied into the returned lambda, which runs long after this call has
            // ended.
            const auto clickNamed = [](const QString& name) {
                return [name](test::SectionHost& host, QWidget*) {
                    host.click(name);
                };
            };
            const auto devices = [](test::SectionHost& host, DeviceIdentity&) -> QWidget* {
                return new DevicesSection(demo_machines::managedDevices(), host.signaling);
            };
            const auto sessions = [](test::SectionHost& host, DeviceIdentity&) -> QWidget* {
                return new SessionsSection(host.signaling);
            };
            return std::vector<SectionCase>{
                {QStringLiteral("Connect"), connect, {}},
                {QStringLiteral("Connect, device QR dialog"), connect,
                 openDialog(&DesktopsSection::showQrShareDialog), true},
                {QStringLiteral("Connect, import QR dialog"), connect,
                 openDialog(&DesktopsSection::showImportQrDialog), true},
                {QStringLiteral("Connect, unattended access dialog"), connect,
                 openDialog(&DesktopsSection::showUnattendedAccessDialog), true},
                {QStringLiteral("Devices"), devices, {}},
                {QStringLiteral("Devices, add-device dialog"), devices,
                 clickNamed(QStringLiteral("addDeviceButton")), true},
                {QStringLiteral("Sessions"), sessions, {}},
                {QStringLiteral("Sessions, history"), sessions, clickNamed(QStringLiteral("historyTab"))},
                {QStringLiteral("File Transfer"),
                 [](test::SectionHost&, DeviceIdentity&) -> QWidget* { return new FileTransferSection; },
                 {}},
                {QStringLiteral("Terminal"),
                 [](test::SectionHost&, DeviceIdentity&) -> QWidget* { return new TerminalSection; },
                 {}},
                {QStringLiteral("Settings"),
                 [](test::SectionHost& host, DeviceIdentity& identity) -> QWidget* {
                     return new SettingsSection(identity, host.signaling);
                 },
                 {}},
            };
        }();
        return all;
    }

    // Stands in for the downloads folder of the Connect cases; the directory is removed together
    // with the test object.
    QTemporaryDir m_downloads;
    QStringList m_checkable;
    QStringList m_changedByClick;
};

QTEST_MAIN(TestAccessibleActions)
#include "test_accessible_actions.moc"
