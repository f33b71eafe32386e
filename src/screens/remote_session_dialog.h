#pragma once

#include "services/remote_session_state.h"
#include "services/signaling_service.h"

#include <QMetaObject>
#include <QTimer>
#include <QWidget>

#include <array>
#include <functional>

class QLabel;
class QStackedWidget;

namespace kelvor {

class Card;
class FilledButton;

// The panel that stands for one session with another desk: places and follows an outgoing call,
// or stands for an accepted incoming one, until a button closes it. Shown through ModalHost.
class RemoteSessionDialog : public QWidget {
    Q_OBJECT

public:
    static constexpr QSize kFrameSize{1000, 680};

    RemoteSessionDialog(RemoteSessionInputs inputs,
                        SignalingService& signaling = SignalingService::instance(),
                        QWidget* parent = nullptr);

    // Opens the dialog modally, not closable by a click outside, in the window of `anchor`.
    static RemoteSessionDialog* open(QWidget* anchor, RemoteSessionInputs inputs,
                                     SignalingService& signaling = SignalingService::instance());

    const RemoteSessionState& state() const { return m_state; }
    // End Session and Cancel: hangs up the known session, then closes.
    void endSession();

    using QWidget::update;

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildErrorView();
    QWidget* buildLiveView();
    QWidget* buildWaitingView();
    void listenToSignaling();
    // Every event goes through the state's table here, and its effect is carried out.
    void dispatch(const RemoteSessionState::Event& event);
    // Every change of the state passes here and ends in one render().
    void update(const std::function<void(RemoteSessionState&)>& change);
    // Brings every widget in line with the state; writes nothing else.
    void render();
    void closeDialog();

    RemoteSessionState m_state;
    SignalingService& m_signaling;
    QTimer m_sessionTimer;
    std::array<QMetaObject::Connection, 5> m_subscriptions;
    bool m_opened = false;
    bool m_closed = false;

    QWidget* m_header = nullptr;
    QWidget* m_body = nullptr;
    Card* m_sessionStats = nullptr;
    QLabel* m_sessionClock = nullptr;
    FilledButton* m_endSessionButton = nullptr;
    QStackedWidget* m_views = nullptr;
    QWidget* m_errorView = nullptr;
    QWidget* m_liveView = nullptr;
    QWidget* m_waitingView = nullptr;
    QLabel* m_errorText = nullptr;
    QLabel* m_progressText = nullptr;
};

}  // namespace kelvor
