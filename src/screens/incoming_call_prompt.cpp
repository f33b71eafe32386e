#include "screens/incoming_call_prompt.h"

#include "screens/remote_session_dialog.h"
#include "theme/fonts.h"
#include "theme/palette.h"
#include "widgets/card.h"
#include "widgets/elided_label.h"
#include "widgets/filled_button.h"
#include "widgets/modal_host.h"
#include "widgets/pill.h"
#include "widgets/text_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace kelvor {

namespace {

constexpr int kBadgeSide = 64;

QString explanation() {
    return QStringLiteral("A remote device is requesting access to this computer");
}

QString callerLeft() {
    return QStringLiteral("The caller has cancelled this request.");
}

void addRow(QVBoxLayout* rows, const QString& label, QWidget* value) {
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(makeTextLabel(label, Fonts::ui(13), palette::secondaryText));
    row->addStretch();
    row->addWidget(value, 0, Qt::AlignVCenter);
    rows->addLayout(row);
}

FilledButton* answerButton(const QString& text, const QString& iconName, const QColor& fill,
                           const QString& objectName) {
    auto* button = new FilledButton(text, iconName);
    button->setObjectName(objectName);
    button->setFill(fill);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return button;
}

}  // namespace

IncomingCallPrompt::IncomingCallPrompt(IncomingCall call, SignalingService& signaling, QWidget* parent)
    : QWidget(parent), m_state{.call = std::move(call)}, m_signaling(signaling) {
    const QString title = QStringLiteral("Incoming Connection Request");
    setObjectName(QStringLiteral("incomingCallPrompt"));
    setAccessibleName(title);
    setFocusPolicy(Qt::StrongFocus);
    setFixedWidth(kWidth);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* panel = new Card;
    panel->setBackground(palette::raisedPanel);
    panel->setRadius(16.0);
    outer->addWidget(panel);
    QVBoxLayout* content = panel->contentLayout();
    content->setContentsMargins(28, 28, 28, 24);
    content->setSpacing(14);

    PillLook badgeLook;
    badgeLook.iconName = QStringLiteral("ring_volume");
    badgeLook.pixelSize = 28;
    auto* badge = new Pill(QString(), badgeLook);
    badge->setFixedSize(kBadgeSide, kBadgeSide);
    content->addWidget(badge, 0, Qt::AlignHCenter);

    auto* heading = makeTextLabel(title, Fonts::ui(20, QFont::Bold), palette::white);
    heading->setAlignment(Qt::AlignCenter);
    content->addWidget(heading);
    auto* line = makeTextLabel(explanation(), Fonts::ui(14), palette::mutedText);
    line->setAlignment(Qt::AlignCenter);
    line->setWordWrap(true);
    content->addWidget(line);
    content->addSpacing(4);
    content->addWidget(buildDetails());
    m_callerLeftLine = makeTextLabel(callerLeft(), Fonts::ui(14, QFont::Medium), palette::connectingOrange);
    m_callerLeftLine->setObjectName(QStringLiteral("callerLeftLine"));
    m_callerLeftLine->setAlignment(Qt::AlignCenter);
    m_callerLeftLine->setWordWrap(true);
    content->addWidget(m_callerLeftLine);
    content->addSpacing(6);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    m_declineButton = answerButton(QStringLiteral("Decline"), QStringLiteral("call_end"), Qt::transparent,
                                   QStringLiteral("declineButton"));
    m_declineButton->setTextColour(palette::declineRed);
    m_declineButton->setBorderColour(palette::declineRed);
    m_acceptButton = answerButton(QStringLiteral("Accept"), QStringLiteral("check"), palette::acceptGreen,
                                  QStringLiteral("acceptButton"));
    // Equal stretch keeps the two answers the same width whatever their labels.
    buttons->addWidget(m_declineButton, 1);
    buttons->addWidget(m_acceptButton, 1);
    content->addLayout(buttons);

    connect(m_declineButton, &FilledButton::clicked, this, &IncomingCallPrompt::decline);
    connect(m_acceptButton, &FilledButton::clicked, this, &IncomingCallPrompt::accept);

    m_acceptGuard = new QTimer(this);
    m_acceptGuard->setSingleShot(true);
    m_acceptGuard->setInterval(kAcceptGuardMs);
    connect(m_acceptGuard, &QTimer::timeout, this,
            [this] { update([](IncomingCallPromptState& state) { state.isAcceptGuarded = false; }); });
    connect(
        &m_signaling, &SignalingService::onCallEnded, this,
        [this](const QString& sessionId) {
            if (!m_state.isAnswered && !sessionId.isEmpty() && sessionId == m_state.call.sessionId()) {
                update([](IncomingCallPromptState& state) { state.hasCallerLeft = true; });
            }
        },
        Qt::QueuedConnection);
    render();
}

void IncomingCallPrompt::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Counted from the first showing: that is when a stray key or click could reach Accept.
    if (m_state.isAcceptGuarded && !m_acceptGuard->isActive()) {
        m_acceptGuard->start();
    }
}

IncomingCallPrompt* IncomingCallPrompt::open(QWidget* anchor, const IncomingCall& call,
                                             SignalingService& signaling) {
    auto* prompt = new IncomingCallPrompt(call, signaling);
    if (ModalHost* host = ModalHost::forWidget(anchor)) {
        host->open(prompt, false);
    } else {
        prompt->setAttribute(Qt::WA_DeleteOnClose);
        prompt->show();
    }
    prompt->setFocus(Qt::OtherFocusReason);
    return prompt;
}

QWidget* IncomingCallPrompt::buildDetails() {
    auto* box = new Card;
    box->setObjectName(QStringLiteral("callDetails"));
    box->setRadius(10.0);
    QVBoxLayout* rows = box->contentLayout();
    rows->setContentsMargins(16, 14, 16, 14);
    rows->setSpacing(10);

    m_callerName = new ElidedLabel;
    m_callerName->setObjectName(QStringLiteral("callerName"));
    m_callerName->setFont(Fonts::ui(14, QFont::DemiBold));
    m_callerName->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    addRow(rows, QStringLiteral("Remote Device:"), m_callerName);

    m_callerDeskId = makeTextLabel(QString(), Fonts::monospace(14, QFont::Medium), palette::accentCyan);
    m_callerDeskId->setObjectName(QStringLiteral("callerDeskId"));
    addRow(rows, QStringLiteral("Desk ID:"), m_callerDeskId);

    PillLook accessLook;
    accessLook.pixelSize = 11;
    m_requestedAccess = new Pill(QString(), accessLook);
    m_requestedAccess->setObjectName(QStringLiteral("requestedAccess"));
    addRow(rows, QStringLiteral("Requested Access:"), m_requestedAccess);
    return box;
}

void IncomingCallPrompt::update(const std::function<void(IncomingCallPromptState&)>& change) {
    change(m_state);
    render();
}

void IncomingCallPrompt::render() {
    const IncomingCall& call = m_state.call;
    m_callerName->setText(call.callerName());
    m_callerDeskId->setText(call.callerDeskId());
    m_requestedAccess->setText(call.protocol());
    // The panel holds the focus, so it is what a screen reader announces when the prompt appears.
    QString description =
        explanation() + QStringLiteral(". Remote Device: %1. Desk ID: %2. Requested Access: %3.")
                            .arg(call.callerName(), call.callerDeskId(), call.protocol());
    if (m_state.hasCallerLeft) {
        description += QLatin1Char(' ') + callerLeft();
    }
    setAccessibleDescription(description);
    m_callerLeftLine->setVisible(m_state.hasCallerLeft);
    m_acceptButton->setEnabled(!m_state.isAcceptGuarded && !m_state.hasCallerLeft);
    m_declineButton->setText(m_state.hasCallerLeft ? QStringLiteral("Close") : QStringLiteral("Decline"));
}

void IncomingCallPrompt::decline() {
    if (m_state.isAnswered) {
        return;
    }
    update([](IncomingCallPromptState& state) { state.isAnswered = true; });
    // Close: the session is gone on the server, so there is no one to refuse.
    if (!m_state.hasCallerLeft) {
        m_signaling.rejectCall(m_state.call.sessionId());
    }
    closePrompt();
}

void IncomingCallPrompt::accept() {
    if (m_state.isAnswered || m_state.isAcceptGuarded || m_state.hasCallerLeft) {
        return;
    }
    update([](IncomingCallPromptState& state) { state.isAnswered = true; });
    const IncomingCall& call = m_state.call;
    m_signaling.acceptCall(call.sessionId());
    // The window outlives the prompt; a prompt shown as its own window has none to offer.
    QWidget* anchor = isWindow() ? nullptr : window();
    closePrompt();
    RemoteSessionDialog::open(anchor,
                              RemoteSessionInputs{.target = call.callerName(),
                                                  .ip = call.callerDeskId(),
                                                  .protocol = call.protocol(),
                                                  .sessionId = call.sessionId(),
                                                  .isHost = true,
                                                  .isIncoming = true},
                              m_signaling);
}

void IncomingCallPrompt::closePrompt() {
    if (!ModalHost::closePanel(this)) {
        close();
    }
}

}  // namespace kelvor
