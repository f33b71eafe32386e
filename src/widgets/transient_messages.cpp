/*
 * Shows messages one at a time along the bottom of a host widget while a short queue holds the
 * rest. showMessage adds to the queue and calls showNext if nothing is up. showNext ends the
 * current message, takes the next and starts the timer, whose timeout calls showNext again until
 * the queue is empty. Dismissing and clearing go through showNext too, so hiding and its signal
 * happen in one place. m_current is set only while a message is up, and geometry, painting and
 * resizing depend on it.
 */
#include "widgets/transient_messages.h"

#include "theme/animation.h"
#include "theme/fonts.h"
#include "widgets/icon.h"
#include "widgets/text_label.h"
#include "widgets/window_overlay.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>

#include <algorithm>

namespace kelvor {

namespace {
constexpr int kSlideMs = 180;
constexpr double kFloatingRadius = 10.0;
constexpr int kIconPixelSize = 20;
constexpr int kTextPixelSize = 14;

// Screen readers learn that the message is an alert, not a plain pane.
QAccessibleInterface* accessibleMessage(const QString& className, QObject* object) {
    if (className == QLatin1String(TransientMessages::staticMetaObject.className())) {
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::AlertMessage);
    }
    // The factory is asked about other classes too; null lets Qt try the next one.
    return nullptr;
}
}  // namespace

TransientMessages::TransientMessages(QWidget* host)
    : QWidget(host)
    , m_host(host)
    , m_icon(new Icon(QString(), kIconPixelSize, palette::white, this))
    , m_label(new QLabel(this))
    , m_slide(new QPropertyAnimation(this, "pos", this)) {
    // A static local runs its initialiser once, so the factory is installed a single time however
    // many of these widgets are made.
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(accessibleMessage);
        return true;
    }();
    Q_UNUSED(accessibleInstalled);
    setObjectName(QStringLiteral("transientMessages"));
    m_label->setObjectName(QStringLiteral("transientMessageText"));
    m_label->setWordWrap(true);
    m_label->setFont(Fonts::ui(kTextPixelSize, QFont::Medium));
    m_label->setTextFormat(Qt::PlainText);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(10);
    row->addWidget(m_icon, 0, Qt::AlignVCenter);
    row->addWidget(m_label, 1);

    m_timer.setSingleShot(true);
    // A coarse timer may end a message up to 5 % early; each stays for its whole duration.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &TransientMessages::showNext);
    host->installEventFilter(this);
    setVisible(false);
}

TransientMessages* TransientMessages::forWidget(QWidget* widget) {
    return overlayFor<TransientMessages>(widget);
}

void TransientMessages::showMessage(const TransientMessage& message) {
    if (m_current && m_current->text == message.text) {
        // Restarts the interval already set, so the message stays for its full time again. The
        // repeat's own colours and duration are not used.
        m_timer.start();
        return;
    }
    if (std::any_of(m_queue.cbegin(), m_queue.cend(),
                    [&message](const TransientMessage& waiting) { return waiting.text == message.text; })) {
        return;
    }
    m_queue.push_back(message);
    // Quick repeated actions would otherwise queue minutes of messages; the newest matter most.
    while (m_queue.size() > static_cast<std::size_t>(kMaxWaiting)) {
        // Drops the oldest waiting message. The one on screen has already left the queue and is
        // not affected.
        m_queue.pop_front();
    }
    if (!m_current) {
        showNext();
    }
}

void TransientMessages::dismissCurrent() {
    if (m_current) {
        showNext();
    }
}

void TransientMessages::clear() {
    // Emptied first, so showNext hides the current message and finds no waiting one to follow it.
    m_queue.clear();
    showNext();
}

void TransientMessages::showNext() {
    m_timer.stop();
    m_slide->stop();
    if (m_current) {
        // Copied because the signal needs the text after m_current is reset. By then the widget is
        // hidden and no message counts as current.
        const QString finished = m_current->text;
        m_current.reset();
        setVisible(false);
        emit messageHidden(finished);
    }
    if (m_queue.empty() || m_host.isNull()) {
        return;
    }
    m_current = m_queue.front();
    m_queue.pop_front();

    // Must come before targetGeometry: the height depends on how the new text wraps and on whether
    // the icon takes up room.
    applyLook(*m_current);
    const QRect target = targetGeometry();
    const int slideMs = Animation::scaledMs(kSlideMs);
    if (slideMs > 0) {
        // Begins one message height below its place. In a host 600 high, a full-width message 44
        // high slides from y = 600, just out of view, up to 556.
        setGeometry(target.translated(0, target.height()));
        m_slide->setDuration(slideMs);
        m_slide->setStartValue(pos());
        m_slide->setEndValue(target.topLeft());
        m_slide->start();
    } else {
        setGeometry(target);
    }
    raise();
    setVisible(true);
    // The time runs from the start of the slide, so the slide is part of it.
    m_timer.start(m_current->durationMs > 0 ? m_current->durationMs : TransientMessage::kDefaultDurationMs);

    // Screen readers announce the message as it appears.
    QAccessibleEvent alert(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
    emit messageShown(m_current->text);
}

void TransientMessages::applyLook(const TransientMessage& message) {
    m_label->setText(message.text);
    setAccessibleName(message.text);
    setTextColour(m_label, message.effectiveTextColour());
    m_icon->setName(message.iconName);
    m_icon->setColour(message.iconColour.isValid() ? message.iconColour : message.effectiveTextColour());
    // A hidden icon takes no room in the row, so the text moves to the left margin.
    m_icon->setVisible(!message.iconName.isEmpty());
    update();
}

QRect TransientMessages::targetGeometry() const {
    if (m_host.isNull() || !m_current) {
        return {};
    }
    const QRect area = m_host->rect();
    const int inset = m_current->floating ? kFloatingInset : 0;
    const int width = std::max(0, area.width() - 2 * inset);
    // The text wraps, so a narrower host gives a taller message. The bottom edge stays put and the
    // message grows upwards.
    const int height = layout()->totalHeightForWidth(width);
    return {inset, area.height() - inset - height, width, height};
}

bool TransientMessages::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_host && event->type() == QEvent::Resize && m_current) {
        // The slide's end point belongs to the old host size; left running, it would carry the
        // message back there.
        m_slide->stop();
        setGeometry(targetGeometry());
    }
    return QWidget::eventFilter(watched, event);
}

void TransientMessages::paintEvent(QPaintEvent* /*event*/) {
    if (!m_current) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(m_current->background);
    painter.setPen(m_current->borderColour.isValid() ? QPen(m_current->borderColour, 1.0) : QPen(Qt::NoPen));
    const double radius = m_current->floating ? kFloatingRadius : 0.0;
    // Half a pixel inwards, so the 1 pixel border lies wholly inside the widget instead of being
    // cut at its edges.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

}  // namespace kelvor
