#pragma once

#include "screens/remote_session_dialog.h"
#include "screens/sections/desktops_section.h"
#include "screens/sections/protocol_button.h"
#include "screens/sections/saved_device_card.h"
#include "screens/sections/saved_devices_panel.h"
#include "services/signaling_service.h"
#include "support/named_widgets.h"
#include "support/test_environment.h"
#include "widgets/modal_host.h"
#include "widgets/transient_messages.h"

#include <QAbstractButton>
#include <QApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

namespace kelvor::test {

// The screen in a window-sized host that carries the modal host and the message queue, with a
// signaling client of its own that never connects.
struct Screen {
    explicit Screen(const QString& deskId = QStringLiteral("824 631 908")) {
        appData.seedIdentity(QStringLiteral("824631908"), 4001);
        signaling.setLogSink([](const QString&) {});
        host.resize(1280, 820);
        section = new DesktopsSection(deskId, signaling, &host);
        auto* layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(section);
        messages = new TransientMessages(&host);
        modals = new ModalHost(&host);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
    }

    template <typename Widget>
    Widget* find(const QString& name) const {
        return kelvor::test::findNamed<Widget>(host, name);
    }
    QLineEdit* field() const { return find<QLineEdit>(QStringLiteral("targetField")); }
    ProtocolButton* protocolButton(int index) const {
        return find<ProtocolButton>(QStringLiteral("protocolButton%1").arg(index));
    }
    QAbstractButton* button(const QString& name) const { return find<QAbstractButton>(name); }
    RemoteSessionDialog* dialog() const { return host.findChild<RemoteSessionDialog*>(); }
    SavedDevicesPanel* savedDevices() const {
        return find<SavedDevicesPanel>(QStringLiteral("savedDevicesPanel"));
    }
    SavedDeviceCard* card(const QString& name) const {
        return find<SavedDeviceCard>(QStringLiteral("deviceCard-") + name);
    }
    QStringList shownNames() const {
        QStringList names;
        for (const SavedDeviceCard* card : savedDevices()->shownCards()) {
            names << card->name();
        }
        return names;
    }
    QStringList starredNames() const {
        QStringList names;
        for (const SavedDeviceCard* card : savedDevices()->shownCards()) {
            if (card->isFavorite()) {
                names << card->name();
            }
        }
        return names;
    }
    // The card's position in the host, where both cards can be compared.
    QRect geometryOf(const QString& name) const {
        auto* widget = find<QWidget>(name);
        return {widget->mapTo(&host, QPoint(0, 0)), widget->size()};
    }
    void resizeTo(int width) {
        host.resize(width, 820);
        QCoreApplication::processEvents();
    }
    // Committed as an input method does, so any script can be typed.
    void typeTarget(const QString& text) {
        field()->setFocus();
        QInputMethodEvent typing;
        typing.setCommitString(text);
        QApplication::sendEvent(field(), &typing);
    }

    kelvor::test::TemporaryAppData appData;
    SignalingService signaling;
    QWidget host;
    DesktopsSection* section = nullptr;
    TransientMessages* messages = nullptr;
    ModalHost* modals = nullptr;
};

}  // namespace kelvor::test
