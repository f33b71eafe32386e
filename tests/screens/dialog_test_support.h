#pragma once

#include "services/signaling_service.h"
#include "support/shown_text.h"
#include "support/signal_server_fixture.h"
#include "support/test_environment.h"

#include <QAbstractButton>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

namespace kelvor::test {

// Whether the named child is on screen (its view current, its part of the header shown).
inline bool isShown(const QWidget* root, const QString& objectName) {
    const QWidget* child = root->findChild<QWidget*>(objectName);
    return child != nullptr && child->isVisible();
}

// Shows the window at the main window's usual size; false when it does not get on screen.
inline bool showAsMainWindow(QWidget& window) {
    window.resize(1280, 820);
    window.show();
    return QTest::qWaitForWindowExposed(&window);
}

// One desk of a test: its own signaling client and a window that hosts its dialogs.
struct Desk {
    explicit Desk(QString id) : deskId(std::move(id)) {
        service.setLogSink([](const QString&) {});
    }

    QString deskId;
    SignalingService service;
    QWidget window;
    // Every request this desk receives, in order.
    QSignalSpy incoming{&service, &SignalingService::onIncomingCall};
};

// Two desks registered on a real signaling server on loopback, their windows shown.
struct DeskPair {
    DeskPair() { appData.seedIdentity(caller.deskId, server.port()); }

    // False when either desk fails to register or to show.
    bool connect() {
        for (Desk* desk : {&caller, &callee}) {
            desk->service.configure(desk->deskId, QStringLiteral("127.0.0.1"), server.port());
            desk->service.connect();
            desk->window.show();
        }
        // Connected is the open channel; registered comes a round trip later, once the server has
        // checked the desk's proof.
        return QTest::qWaitFor([this] {
                   return caller.service.isConnected() && callee.service.isConnected() &&
                          server.statistics().desksOnline == 2;
               }) &&
               QTest::qWaitForWindowExposed(&caller.window) && QTest::qWaitForWindowExposed(&callee.window);
    }

    // The callee's request number `index` (0 = first), once it has arrived.
    IncomingCall incomingCall(int index = 0) {
        const bool arrived = QTest::qWaitFor([this, index] { return callee.incoming.size() > index; });
        return arrived ? callee.incoming.at(index).at(0).value<IncomingCall>() : IncomingCall();
    }

    TemporaryAppData appData;
    SignalServerFixture server;
    Desk caller{QStringLiteral("111111111")};
    Desk callee{QStringLiteral("222222222")};
};

}  // namespace kelvor::test
