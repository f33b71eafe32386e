#pragma once

#include "services/call_records.h"
#include "services/signaling_service.h"

#include <QWidget>

namespace kelvor {

class ChipButton;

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

    const IncomingCall& call() const { return m_call; }

private:
    QWidget* buildDetails() const;
    void accept();
    void decline();
    void closePrompt();

    IncomingCall m_call;
    SignalingService& m_signaling;
    ChipButton* m_acceptButton = nullptr;
    bool m_answered = false;
};

}  // namespace kelvor
