#pragma once

#include "services/call_records.h"
#include "services/signaling_service.h"

#include <QWidget>

#include <functional>

class QLabel;

namespace kelvor {

class ElidedLabel;
class FilledButton;
class Pill;

// The request on show, and whether it has been answered.
struct IncomingCallPromptState {
    IncomingCall call;
    // Set by the first answer: a second press of either button does nothing.
    bool isAnswered = false;
};

// Asks the user whether another desk may start a session with this one. Only its two buttons
// close it; Accept opens the host side of the session.
class IncomingCallPrompt : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 440;

    IncomingCallPrompt(IncomingCall call, SignalingService& signaling = SignalingService::instance(),
                       QWidget* parent = nullptr);

    // Opens the prompt modally, not dismissible, in the window of `anchor`, with Accept focused.
    static IncomingCallPrompt* open(QWidget* anchor, const IncomingCall& call,
                                    SignalingService& signaling = SignalingService::instance());

    const IncomingCall& call() const { return m_state.call; }
    const IncomingCallPromptState& state() const { return m_state; }

    using QWidget::update;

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
    FilledButton* m_acceptButton = nullptr;
    ElidedLabel* m_callerName = nullptr;
    QLabel* m_callerDeskId = nullptr;
    Pill* m_requestedAccess = nullptr;
};

}  // namespace kelvor
