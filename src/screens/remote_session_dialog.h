#pragma once

#include "services/call_session.h"
#include "services/remote_session_state.h"
#include "services/signaling_service.h"

#include <QWidget>

#include <memory>

class QLabel;
class QStackedWidget;
class QTimer;

namespace kelvor {

class Card;
class Pill;
class FilledButton;

// The panel that stands for one session with another desk: renders the CallSession of an
// outgoing call, or of an accepted incoming one, and hands it the user's choices until a button
// closes it. Shown through ModalHost.
class RemoteSessionDialog : public QWidget {
    Q_OBJECT

public:
    static constexpr QSize kFrameSize{1000, 680};

    // A new session of the signaling client's registry (CallRegistry::of).
    RemoteSessionDialog(RemoteSessionInputs inputs,
                        SignalingService& signaling = SignalingService::instance(),
                        QWidget* parent = nullptr);
    // The session opens when the dialog is first shown.
    explicit RemoteSessionDialog(std::shared_ptr<CallSession> session, QWidget* parent = nullptr);

    // Opens the dialog modally, not closable by a click outside, in the window of `anchor`.
    static RemoteSessionDialog* open(QWidget* anchor, RemoteSessionInputs inputs,
                                     SignalingService& signaling = SignalingService::instance());
    static RemoteSessionDialog* open(QWidget* anchor, std::shared_ptr<CallSession> session);

    CallSession& session() const { return *m_session; }
    // The session's state, the one this dialog renders.
    const RemoteSessionState& state() const { return m_session->state(); }
    // End Session and Cancel: hangs up the known session, then closes.
    void endSession();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildErrorView();
    QWidget* buildWaitingView();
    // Brings every widget in line with the session's state, after each of its changes; writes
    // nothing else.
    void render();
    void renderStats();
    void closeDialog();

    std::shared_ptr<CallSession> m_session;
    bool m_opened = false;
    bool m_closed = false;

    QWidget* m_header = nullptr;
    QWidget* m_body = nullptr;
    Card* m_sessionStats = nullptr;
    QLabel* m_sessionClock = nullptr;
    Pill* m_latencyPill = nullptr;
    QTimer* m_statsTimer = nullptr;
    FilledButton* m_endSessionButton = nullptr;
    QStackedWidget* m_views = nullptr;
    QWidget* m_errorView = nullptr;
    // What its kind of access shows live (LiveViewFactory).
    QWidget* m_liveView = nullptr;
    QWidget* m_waitingView = nullptr;
    QLabel* m_errorText = nullptr;
    QLabel* m_progressText = nullptr;
};

}  // namespace kelvor
