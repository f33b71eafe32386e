#pragma once

#include "services/call_records.h"
#include "services/signaling_service.h"

#include <QWidget>

#include <functional>

class QLabel;
class QTimer;

namespace kelvor {

class ElidedLabel;
class FilledButton;
class Pill;

// The request on show, and whether it has been answered.
struct IncomingCallPromptState {
    IncomingCall call;
    // Set by the first answer: a second press of either button does nothing.
    bool isAnswered = false;
    // Until kAcceptGuardMs after the prompt is first shown, Accept takes no activation.
    bool isAcceptGuarded = true;
    // The caller hung up or left before the answer: there is nothing left to accept.
    bool hasCallerLeft = false;
    // Requests declined at once while this prompt was on top of a full stack; shown in a note.
    int declinedRequests = 0;
};

// Asks the user whether another desk may start a session with this one. Only its two buttons
// close it; Accept opens the host side of the session.
class IncomingCallPrompt : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 440;
    // A prompt can appear under a key or click meant for something else; Accept waits this long
    // before it listens, so such a stray activation cannot let a stranger in.
    static constexpr int kAcceptGuardMs = 600;

    IncomingCallPrompt(IncomingCall call, SignalingService& signaling = SignalingService::instance(),
                       QWidget* parent = nullptr);

    // Opens the prompt modally, not dismissible, in the window of `anchor`. The prompt itself has
    // the focus, not an answer, so a key typed into it answers nothing.
    static IncomingCallPrompt* open(QWidget* anchor, const IncomingCall& call,
                                    SignalingService& signaling = SignalingService::instance());

    const IncomingCall& call() const { return m_state.call; }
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
    // Brings every widget in line with the state; writes nothing else.
    void render();

    IncomingCallPromptState m_state;
    SignalingService& m_signaling;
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
