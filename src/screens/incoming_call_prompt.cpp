#include "screens/incoming_call_prompt.h"

#include "screens/remote_session_dialog.h"
#include "theme/fonts.h"
#include "theme/palette.h"
#include "widgets/card.h"
#include "widgets/chip_button.h"
#include "widgets/elided_label.h"
#include "widgets/modal_host.h"
#include "widgets/pill.h"
#include "widgets/text_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace kelvor {

namespace {

constexpr int kBadgeSide = 64;
constexpr int kButtonHeight = 44;

void addRow(QVBoxLayout* rows, const QString& label, QWidget* value) {
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(makeTextLabel(label, Fonts::ui(13), palette::secondaryText));
    row->addStretch();
    row->addWidget(value, 0, Qt::AlignVCenter);
    rows->addLayout(row);
}

PillLook answerLook(const QColor& text, const QColor& background, const QString& icon) {
    PillLook look;
    look.textColour = text;
    look.background = background;
    look.iconName = icon;
    look.pixelSize = 14;
    look.radius = 10.0;
    return look;
}

ChipButton* answerButton(const QString& text, const PillLook& look, const QString& objectName) {
    auto* button = new ChipButton(text, look);
    button->setObjectName(objectName);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setFixedHeight(kButtonHeight);
    return button;
}

}  // namespace

IncomingCallPrompt::IncomingCallPrompt(IncomingCall call, SignalingService& signaling, QWidget* parent)
    : QWidget(parent), m_call(std::move(call)), m_signaling(signaling) {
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
    PillLook declineLook = answerLook(palette::declineRed, Qt::transparent, QStringLiteral("call_end"));
    declineLook.borderColour = palette::declineRed;
    auto* decline = answerButton(QStringLiteral("Decline"), declineLook, QStringLiteral("declineButton"));
    m_acceptButton = answerButton(QStringLiteral("Accept"),
                                  answerLook(palette::white, palette::acceptGreen, QStringLiteral("check")),
                                  QStringLiteral("acceptButton"));
    // Equal stretch keeps the two answers the same width whatever their labels.
    buttons->addWidget(decline, 1);
    buttons->addWidget(m_acceptButton, 1);
    content->addLayout(buttons);

    connect(decline, &ChipButton::clicked, this, &IncomingCallPrompt::decline);
    connect(m_acceptButton, &ChipButton::clicked, this, &IncomingCallPrompt::accept);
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

QWidget* IncomingCallPrompt::buildDetails() const {
    auto* box = new Card;
    box->setObjectName(QStringLiteral("callDetails"));
    box->setRadius(10.0);
    QVBoxLayout* rows = box->contentLayout();
    rows->setContentsMargins(16, 14, 16, 14);
    rows->setSpacing(10);

    auto* name = new ElidedLabel(m_call.callerName());
    name->setObjectName(QStringLiteral("callerName"));
    name->setFont(Fonts::ui(14, QFont::DemiBold));
    name->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    addRow(rows, QStringLiteral("Remote Device:"), name);

    auto* deskId =
        makeTextLabel(m_call.callerDeskId(), Fonts::monospace(14, QFont::Medium), palette::accentCyan);
    deskId->setObjectName(QStringLiteral("callerDeskId"));
    addRow(rows, QStringLiteral("Desk ID:"), deskId);

    PillLook accessLook;
    accessLook.pixelSize = 11;
    auto* access = new Pill(m_call.protocol(), accessLook);
    access->setObjectName(QStringLiteral("requestedAccess"));
    addRow(rows, QStringLiteral("Requested Access:"), access);
    return box;
}

void IncomingCallPrompt::decline() {
    if (m_answered) {
        return;
    }
    m_answered = true;
    m_signaling.rejectCall(m_call.sessionId());
    closePrompt();
}

void IncomingCallPrompt::accept() {
    if (m_answered) {
        return;
    }
    m_answered = true;
    m_signaling.acceptCall(m_call.sessionId());
    // The window outlives the prompt; a prompt shown as its own window has none to offer.
    QWidget* anchor = isWindow() ? nullptr : window();
    closePrompt();
    RemoteSessionDialog::open(anchor,
                              RemoteSessionInputs{.target = m_call.callerName(),
                                                  .ip = m_call.callerDeskId(),
                                                  .protocol = m_call.protocol(),
                                                  .sessionId = m_call.sessionId(),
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
