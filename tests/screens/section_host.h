#pragma once

#include "screens/remote_session_dialog.h"
#include "services/signaling_service.h"
#include "support/named_widgets.h"
#include "support/test_environment.h"
#include "widgets/modal_host.h"
#include "widgets/transient_messages.h"

#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

namespace kelvor::test {

// A section in a window-sized host that carries the modal host and the message queue, with a
// signaling client of its own that never connects.
struct SectionHost {
    SectionHost() {
        appData.seedIdentity(QStringLiteral("824631908"), 4001);
        signaling.setLogSink([](const QString&) {});
        host.resize(1280, 820);
    }

    // Shows the section filling the host, under the overlays; false when it does not get on screen.
    bool show(QWidget* section) {
        auto* layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(section);
        messages = new TransientMessages(&host);
        modals = new ModalHost(&host);
        host.show();
        return QTest::qWaitForWindowExposed(&host);
    }

    // The host's one widget of that name and type; fails the test when there is none.
    template <typename Widget = QWidget>
    Widget* find(const QString& name) const {
        return findNamed<Widget>(host, name);
    }
    void click(const QString& name) const { clickNamed(host, name); }

    RemoteSessionDialog* dialog() const { return host.findChild<RemoteSessionDialog*>(); }

    TemporaryAppData appData;
    SignalingService signaling;
    QWidget host;
    TransientMessages* messages = nullptr;
    ModalHost* modals = nullptr;
};

// The inputs of an outgoing call: no session id, neither host nor incoming.
inline bool isOutgoingCall(const RemoteSessionInputs& inputs) {
    return !inputs.sessionId.has_value() && !inputs.isHost && !inputs.isIncoming;
}

}  // namespace kelvor::test
