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
#include <QVBoxLayout>

namespace kelvor {

namespace {

constexpr int kBadgeSide = 64;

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
    const QString explanation = QStringLiteral("A remote device is requesting access to this computer");
    setObjectName(QStringLiteral("incomingCallPrompt"));
    setAccessibleName(title);
    setAccessibleDescription(explanation);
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
    auto* line = makeTextLabel(explanation, Fonts::ui(14), palette::mutedText);
    line->setAlignment(Qt::AlignCenter);
    line->setWordWrap(true);
    content->addWidget(line);
    content->addSpacing(4);
    content->addWidget(buildDetails());
    content->addSpacing(6);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    auto* decline = answerButton(QStringLiteral("Decline"), QStringLiteral("call_end"), Qt::transparent,
                                 QStringLiteral("declineButton"));
    decline->setTextColour(palette::declineRed);
    decline->setBorderColour(palette::declineRed);
    m_acceptButton = answerButton(QStringLiteral("Accept"), QStringLiteral("check"), palette::acceptGreen,
                                  QStringLiteral("acceptButton"));
    // Equal stretch keeps the two answers the same width whatever their labels.
    buttons->addWidget(decline, 1);
    buttons->addWidget(m_acceptButton, 1);
    content->addLayout(buttons);

    connect(decline, &FilledButton::clicked, this, &IncomingCallPrompt::decline);
    connect(m_acceptButton, &FilledButton::clicked, this, &IncomingCallPrompt::accept);
    render();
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
    // Enter answers with Accept.
    prompt->m_acceptButton->setFocus(Qt::OtherFocusReason);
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
    m_callerName->setText(m_state.call.callerName());
    m_callerDeskId->setText(m_state.call.callerDeskId());
    m_requestedAccess->setText(m_state.call.protocol());
}

void IncomingCallPrompt::decline() {
    if (m_state.isAnswered) {
        return;
    }
    update([](IncomingCallPromptState& state) { state.isAnswered = true; });
    m_signaling.rejectCall(m_state.call.sessionId());
    closePrompt();
}

void IncomingCallPrompt::accept() {
    if (m_state.isAnswered) {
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
