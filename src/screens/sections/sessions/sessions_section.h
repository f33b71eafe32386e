#pragma once

#include "screens/sections/sessions/sessions_section_state.h"
#include "screens/stateful_screen.h"
#include "services/signaling_service.h"
#include "widgets/card_list.h"

#include <QWidget>

#include <array>

class QVBoxLayout;

namespace kelvor {

class ChipButton;
class SessionCard;
struct TransientMessage;

// The running sessions and the recordings of past ones, as fixed demonstration content. Its
// buttons change only its own list or show a message; "Switch to Window" opens the session
// dialog, which receives the signaling client from here.
class SessionsSection : public StatefulScreen<SessionsSectionState> {
    Q_OBJECT

public:
    explicit SessionsSection(SignalingService& signaling = SignalingService::instance(),
                             QWidget* parent = nullptr);

private:
    void buildPage(QVBoxLayout* column);
    ChipButton* buildSubTab(int index, QWidget* parent);
    QWidget* buildRecordings(QWidget* parent);
    SessionCard* buildSessionCard(const ActiveSession& session);
    void switchToWindow(const ActiveSession& session);
    void disconnectFrom(const ActiveSession& session);
    void showMessage(const TransientMessage& message);
    void render() override;

    SignalingService& m_signaling;

    std::array<ChipButton*, 2> m_subTabs{};
    // One card per running session, keyed by its id.
    CardList<QString, SessionCard> m_sessionCards;
    QWidget* m_recordings = nullptr;
};

}  // namespace kelvor
