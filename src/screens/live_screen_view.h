#pragma once

#include <QPointer>
#include <QWidget>

class QStackedLayout;

namespace kelvor {

class CallSession;
class LiveMediaLink;

// A "Remote Desktop" session's live view: the placeholder panel until the other desk's first
// picture arrives, then its screen, scaled to fit with its aspect kept. On the host, while the
// viewer is connected, a banner above the panel names the viewing desk and stops the session.
class LiveScreenView : public QWidget {
public:
    explicit LiveScreenView(CallSession& session, QWidget* parent = nullptr);

    bool isShowingScreen() const;
    bool isShowingBanner() const;

private:
    // Follows the session's media once it goes live.
    void follow();
    void renderBanner();
    QWidget* buildBanner(const QString& viewer);

    QPointer<CallSession> m_session;
    QStackedLayout* m_stack = nullptr;
    QWidget* m_screen = nullptr;
    QWidget* m_banner = nullptr;
    QPointer<LiveMediaLink> m_followed;
};

}  // namespace kelvor
