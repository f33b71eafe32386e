#pragma once

#include "widgets/transient_message.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <optional>

class QLabel;
class QPropertyAnimation;

namespace kelvor {

class Icon;

// The queue of transient messages of one host widget (the main window's content): shown one at
// a time at the host's bottom edge, in the order raised, each for its duration. It is itself the
// visible message, a child of the host kept above its siblings; hidden while the queue is empty.
// A text already shown or waiting is not queued again, and only the newest few wait.
class TransientMessages : public QWidget {
    Q_OBJECT

public:
    // Inset of floating messages from the host's edges.
    static constexpr int kFloatingInset = 16;
    // Messages that may wait behind the one shown; beyond it, the oldest waiting gives way.
    static constexpr int kMaxWaiting = 3;

    explicit TransientMessages(QWidget* host);

    // The queue of the nearest host at or above the widget, up to its window; when there is
    // none, one is installed on the window, so a section shown on its own still shows messages.
    static TransientMessages* forWidget(QWidget* widget);

    // Queues the message; when its text is the one shown, that one starts its time again
    // instead, and when its text is already waiting, nothing changes.
    void showMessage(const TransientMessage& message);
    // Ends the current message now and shows the next one.
    void dismissCurrent();
    // Drops the waiting messages and the current one.
    void clear();

    const std::optional<TransientMessage>& current() const { return m_current; }
    QString currentText() const { return m_current ? m_current->text : QString(); }
    // Messages waiting behind the current one.
    int queuedCount() const { return static_cast<int>(m_queue.size()); }
    // How long the current message stays in all; 0 when none is shown.
    int currentDurationMs() const { return m_current ? m_timer.interval() : 0; }

signals:
    void messageShown(const QString& text);
    void messageHidden(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void showNext();
    void applyLook(const TransientMessage& message);
    QRect targetGeometry() const;

    QPointer<QWidget> m_host;
    Icon* m_icon;
    QLabel* m_label;
    QPropertyAnimation* m_slide;
    QTimer m_timer;
    std::deque<TransientMessage> m_queue;
    std::optional<TransientMessage> m_current;
};

}  // namespace kelvor
