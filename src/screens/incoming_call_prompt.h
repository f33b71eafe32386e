#pragma once

#include "services/call_records.h"
#include "services/call_session.h"
#include "services/signaling_service.h"

#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QTimer;

namespace kelvor {

class ElidedLabel;
class FilledButton;
class Pill;

// What only the prompt knows; the request and its answer are the session's.
struct IncomingCallPromptState {
    // Until kAcceptGuardMs after the prompt is first shown, Accept takes no activation.
    bool isAcceptGuarded = true;
    // Requests declined at once while this prompt was on top of a full stack; shown in a note.
    int declinedRequests = 0;
};

// Asks the user whether another desk may start a session with this one: renders the request's
// CallSession and hands it the answer. Only its two buttons close it; Accept opens the host side
// of the session, in the same CallSession.
class IncomingCallPrompt : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 440;
    // A prompt can appear under a key or click meant for something else; Accept waits this long
    // before it listens, so such a stray activation cannot let a stranger in.
    static constexpr int kAcceptGuardMs = 600;

    // The request rings in the signaling client's registry (CallRegistry::of).
    IncomingCallPrompt(const IncomingCall& call, SignalingService& signaling = SignalingService::instance(),
                       QWidget* parent = nullptr);
    // A session CallRegistry::ring() made.
    explicit IncomingCallPrompt(std::shared_ptr<CallSession> session, QWidget* parent = nullptr);

    // Opens the prompt modally, not dismissible, in the window of `anchor`. The prompt itself has
    // the focus, not an answer, so a key typed into it answers nothing.
    static IncomingCallPrompt* open(QWidget* anchor, const IncomingCall& call,
                                    SignalingService& signaling = SignalingService::instance());

    CallSession& session() const { return *m_session; }
    const IncomingRequest& request() const { return *m_session->request(); }
    const IncomingCall& call() const { return request().call; }
    const IncomingCallPromptState& state() const { return m_state; }
    void setDeclinedRequests(int count);

    using QWidget::update;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildDetails();
    void accept();
    void decline();
    void closePrompt();
    // Every change of the state passes here and ends in one render().
    void update(const std::function<void(IncomingCallPromptState&)>& change);
    // Brings every widget in line with the state and the session's request, after either
    // changes; writes nothing else.
    void render();

    std::shared_ptr<CallSession> m_session;
    IncomingCallPromptState m_state;
    QTimer* m_acceptGuard = nullptr;
    FilledButton* m_acceptButton = nullptr;
    FilledButton* m_declineButton = nullptr;
    QLabel* m_callerLeftLine = nullptr;
    QLabel* m_declinedNote = nullptr;
    ElidedLabel* m_callerName = nullptr;
    ElidedLabel* m_callerDeskId = nullptr;
    Pill* m_requestedAccess = nullptr;
};

}  // namespace kelvor
