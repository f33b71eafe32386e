#pragma once

#include "models/active_session.h"
#include "widgets/card.h"

namespace kelvor {

// One running session on the Sessions screen: its badge, the target with its latency, the detail
// line and the two buttons, which it reports for the screen to act on.
class SessionCard : public Card {
    Q_OBJECT

public:
    explicit SessionCard(const ActiveSession& session, QWidget* parent = nullptr);

signals:
    void switchToWindowClicked();
    void disconnectClicked();
};

}  // namespace kelvor
