#pragma once

#include <QPointer>
#include <QWidget>

class QStackedLayout;

namespace kelvor {

class CallSession;
class LiveMediaLink;

// A "Remote Desktop" session's live view: the placeholder panel until the other desk's first
// picture arrives, then its screen, scaled to fit with its aspect kept.
class LiveScreenView : public QWidget {
public:
    explicit LiveScreenView(CallSession& session, QWidget* parent = nullptr);

    bool isShowingScreen() const;

private:
    // Follows the session's media once it goes live.
    void follow();

    QPointer<CallSession> m_session;
    QStackedLayout* m_stack = nullptr;
    QWidget* m_screen = nullptr;
    QPointer<LiveMediaLink> m_followed;
};

}  // namespace kelvor
