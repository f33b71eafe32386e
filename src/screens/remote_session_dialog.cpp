#include "screens/remote_session_dialog.h"

#include "screens/live_view_factory.h"
#include "services/call_registry.h"
#include "services/caller_text.h"
#include "theme/fonts.h"
#include "theme/palette.h"
#include "widgets/card.h"
#include "widgets/elided_label.h"
#include "widgets/filled_button.h"
#include "widgets/icon.h"
#include "widgets/modal_host.h"
#include "widgets/pill.h"
#include "widgets/spinner.h"
#include "widgets/text_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <utility>

namespace kelvor {

namespace {

constexpr double kFrameRadius = 16.0;

// Centred lines that wrap when the dialog is narrow.
QLabel* centredText(const QString& text, const QFont& font, const QColor& colour, const QString& objectName) {
    QLabel* label = makeTextLabel(text, font, colour);
    label->setObjectName(objectName);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

}  // namespace

RemoteSessionDialog::RemoteSessionDialog(RemoteSessionInputs inputs, SignalingService& signaling,
                                         QWidget* parent)
    : RemoteSessionDialog(CallRegistry::of(signaling).startSession(std::move(inputs)), parent) {}

// The session must not be null: state() dereferences it from the first lines on. Header and views
// keep what they read from the inputs here, while what changes later is left to render().
RemoteSessionDialog::RemoteSessionDialog(std::shared_ptr<CallSession> session, QWidget* parent)
    : QWidget(parent), m_session(std::move(session)) {
    setObjectName(QStringLiteral("remoteSessionDialog"));
    setAccessibleName(callerName(state().inputs().target));
    setFixedSize(kFrameSize);

    auto* layout = new QVBoxLayout(this);
    // The border is painted inside these margins.
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    m_header = buildHeader();
    layout->addWidget(m_header);

    m_body = new QWidget;
    m_body->setObjectName(QStringLiteral("sessionBody"));
    auto* bodyLayout = new QVBoxLayout(m_body);
    bodyLayout->setContentsMargins(24, 24, 24, 24);
    // All three pages exist from the start, whatever state the session is in, so render() only has
    // to switch between them and can write to their labels without checking which page is showing.
    m_views = new QStackedWidget;
    m_errorView = buildErrorView();
    m_liveView = LiveViewFactory::instance().make(*m_session);
    m_liveView->setObjectName(QStringLiteral("liveView"));
    m_waitingView = buildWaitingView();
    // QStackedWidget makes the first page added the current one, so the error view would be
    // showing until the render() at the end of the constructor picks the right page.
    m_views->addWidget(m_errorView);
    m_views->addWidget(m_liveView);
    m_views->addWidget(m_waitingView);
    bodyLayout->addWidget(m_views);
    layout->addWidget(m_body, 1);

    // The session is shared and may outlive this dialog; with the dialog as receiver, Qt drops the
    // connection when the dialog is destroyed. render() has to come after every build step,
    // because it uses the header's widgets and the labels of the error and waiting views.
    connect(m_session.get(), &CallSession::changed, this, &RemoteSessionDialog::render);
    render();
}

RemoteSessionDialog* RemoteSessionDialog::open(QWidget* anchor, RemoteSessionInputs inputs,
                                               SignalingService& signaling) {
    return open(anchor, CallRegistry::of(signaling).startSession(std::move(inputs)));
}

RemoteSessionDialog* RemoteSessionDialog::open(QWidget* anchor, std::shared_ptr<CallSession> session) {
    auto* dialog = new RemoteSessionDialog(std::move(session));
    if (ModalHost* host = ModalHost::forWidget(anchor)) {
        host->open(dialog, false);
    } else {
        // Without a modal host the dialog is a top-level window with no parent to delete it, so it
        // deletes itself once closed. Callers should not keep the returned pointer beyond that.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->show();
    }
    return dialog;
}

QWidget* RemoteSessionDialog::buildHeader() {
    const RemoteSessionInputs& inputs = state().inputs();
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("sessionHeader"));
    auto* layout = new QHBoxLayout(header);
    layout->setContentsMargins(20, 14, 20, 14);
    layout->setSpacing(12);
    layout->addWidget(new Icon(QStringLiteral("monitor"), 22, palette::accentCyan));

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    auto* title = new ElidedLabel(callerName(inputs.target));
    title->setObjectName(QStringLiteral("sessionTitle"));
    title->setFont(Fonts::ui(16, QFont::Bold));
    titleRow->addWidget(title);
    // The badge is decided once, because the inputs stay fixed for the session; render() does not
    // revisit it.
    if (inputs.isHost) {
        PillLook badgeLook;
        badgeLook.pixelSize = 10;
        badgeLook.weight = QFont::Bold;
        auto* badge = new Pill(QStringLiteral("HOST"), badgeLook);
        badge->setObjectName(QStringLiteral("hostBadge"));
        titleRow->addWidget(badge);
    }
    titleRow->addStretch();
    texts->addLayout(titleRow);
    auto* subtitle =
        new ElidedLabel(callerText(inputs.protocol) + QStringLiteral(" \u00B7 ") + callerText(inputs.ip));
    subtitle->setObjectName(QStringLiteral("sessionSubtitle"));
    subtitle->setFont(Fonts::ui(13));
    subtitle->setTextColour(palette::mutedText);
    texts->addWidget(subtitle);
    // The texts take all the spare width, which keeps the stats and the button at the right edge.
    // While the stats card is hidden the layout gives its room to the texts.
    layout->addLayout(texts, 1);

    m_sessionStats = new Card;
    m_sessionStats->setObjectName(QStringLiteral("sessionStats"));
    m_sessionStats->setBackground(palette::sessionViewport);
    m_sessionStats->setRadius(17.0);
    m_sessionStats->contentLayout()->setContentsMargins(4, 4, 14, 4);
    auto* stats = new QHBoxLayout;
    stats->setSpacing(2);
    PillLook latencyLook;
    latencyLook.textColour = palette::white;
    latencyLook.background = Qt::transparent;
    latencyLook.iconName = QStringLiteral("speed");
    latencyLook.iconColour = palette::onlineGreen;
    latencyLook.pixelSize = 13;
    latencyLook.weight = QFont::Medium;
    auto* latency =
        new Pill(QString::number(state().latencyMs()) + QStringLiteral(" ms \u00B7 60 FPS"), latencyLook);
    latency->setObjectName(QStringLiteral("latencyPill"));
    stats->addWidget(latency);
    stats->addWidget(makeTextLabel(QStringLiteral("\u00B7"), Fonts::ui(13), palette::secondaryText));
    // Clock and button start without text; the constructor's render() fills both before the dialog
    // can be shown.
    m_sessionClock = makeTextLabel(QString(), Fonts::monospace(14, QFont::Medium), palette::accentCyan);
    m_sessionClock->setObjectName(QStringLiteral("sessionClock"));
    stats->addWidget(m_sessionClock);
    m_sessionStats->contentLayout()->addLayout(stats);
    layout->addWidget(m_sessionStats, 0, Qt::AlignVCenter);

    m_endSessionButton = new FilledButton(QString(), QStringLiteral("close"), FilledButton::Size::Small);
    m_endSessionButton->setObjectName(QStringLiteral("endSessionButton"));
    m_endSessionButton->setFill(palette::dangerRed);
    connect(m_endSessionButton, &FilledButton::clicked, this, &RemoteSessionDialog::endSession);
    layout->addWidget(m_endSessionButton, 0, Qt::AlignVCenter);
    return header;
}

QWidget* RemoteSessionDialog::buildErrorView() {
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("errorView"));
    auto* layout = new QVBoxLayout(view);
    layout->setSpacing(16);
    layout->addStretch();
    layout->addWidget(new Icon(QStringLiteral("error_outline"), 64, palette::dangerRed), 0, Qt::AlignHCenter);
    m_errorText =
        centredText(QString(), Fonts::ui(16, QFont::Medium), palette::white, QStringLiteral("errorText"));
    layout->addWidget(m_errorText);
    auto* close = new FilledButton(QStringLiteral("Close"), QString(), FilledButton::Size::Small);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setFill(palette::surface);
    close->setBorderColour(palette::border);
    close->setMinimumWidth(120);
    // Close goes straight to closeDialog(), so unlike the header's button it does not call end()
    // on the session first.
    connect(close, &FilledButton::clicked, this, &RemoteSessionDialog::closeDialog);
    layout->addWidget(close, 0, Qt::AlignHCenter);
    layout->addStretch();
    return view;
}

QWidget* RemoteSessionDialog::buildWaitingView() {
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("waitingView"));
    auto* layout = new QVBoxLayout(view);
    layout->setSpacing(20);
    layout->addStretch();
    layout->addWidget(new Spinner(palette::accentCyan, 48), 0, Qt::AlignHCenter);
    m_progressText =
        centredText(QString(), Fonts::ui(15), palette::secondaryText, QStringLiteral("progressText"));
    layout->addWidget(m_progressText);
    layout->addStretch();
    return view;
}

void RemoteSessionDialog::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A widget gets a show event each time it is shown again, but the session may be opened only
    // once per dialog. The flag is set before the call, so a show event arriving during open()
    // does not open it again.
    if (!m_opened) {
        m_opened = true;
        m_session->open();
    }
}

void RemoteSessionDialog::render() {
    // Ended from inside its view (the host's Stop): the dialog goes as End Session closes it.
    if (m_session->phase() == CallSession::Phase::Finished && !m_closed) {
        QMetaObject::invokeMethod(this, &RemoteSessionDialog::closeDialog, Qt::QueuedConnection);
    }
    const RemoteSessionState& call = state();
    m_sessionStats->setVisible(call.isConnected());
    m_sessionClock->setText(formatDuration(call.elapsedSeconds()));
    m_endSessionButton->setText(call.isConnected() ? QStringLiteral("End Session")
                                                   : QStringLiteral("Cancel"));
    m_errorText->setText(call.errorText().value_or(QString()));
    m_progressText->setText(callerText(call.progressText()));
    switch (call.view()) {
        case SessionView::Error:
            m_views->setCurrentWidget(m_errorView);
            break;
        case SessionView::Live:
            m_views->setCurrentWidget(m_liveView);
            break;
        case SessionView::Waiting:
            m_views->setCurrentWidget(m_waitingView);
            break;
    }
}

void RemoteSessionDialog::endSession() {
    if (m_closed) {
        return;
    }
    // The hang-up comes before closeDialog(), which closes the session. The check above keeps a
    // second click from ending a session whose dialog has already closed.
    m_session->end();
    closeDialog();
}

void RemoteSessionDialog::closeDialog() {
    // Sets the flag and reads its old value in one step, before anything else runs, so a call that
    // comes back here during the closing returns at once.
    if (std::exchange(m_closed, true)) {
        return;
    }
    m_session->close();
    // When no modal host takes the panel down, the dialog closes as a window of its own, which
    // also deletes it if open() showed it that way.
    if (!ModalHost::closePanel(this)) {
        close();
    }
}

void RemoteSessionDialog::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in, so the 1-pixel border lands on whole pixels.
    QPainterPath frame;
    frame.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kFrameRadius, kFrameRadius);
    painter.fillPath(frame, palette::windowBackground);
    painter.save();
    // Header and body are rectangles, so their fills are clipped to the frame to keep its corners
    // round.
    painter.setClipPath(frame);
    painter.fillRect(m_header->geometry(), palette::surface);
    painter.fillRect(m_body->geometry(), palette::sessionViewport);
    // bottomLeft() is the last pixel row inside the header: a header 60 pixels high starting at y
    // = 1 ends at y = 60, and the separator covers that row, not the body's first at 61.
    painter.fillRect(QRect(m_header->geometry().bottomLeft(), QSize(width(), 1)), palette::border);
    // The clip must be gone before the border is drawn: the pen is centred on the path, so the
    // clip would cut off its outer half.
    painter.restore();
    painter.setPen(QPen(palette::border, 1.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(frame);
}

}  // namespace kelvor
