/*
 * Asks the person to accept or decline one call and passes the answer to its CallSession. The
 * request comes with the session, while the prompt's own state holds the accept guard and the
 * number of declined requests. A change on either side leads to render(), which fills all the
 * widgets anew. open() places the prompt in a modal host or, without one, in a window of its own,
 * and closePrompt() undoes whichever was used. Accepting closes the prompt and hands the shared
 * session to the remote session dialog.
 */
#include "screens/incoming_call_prompt.h"

#include "screens/remote_session_dialog.h"
#include "services/call_registry.h"
#include "services/caller_text.h"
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

// Has no closing full stop, as the visible note shows it bare; render() adds one for the spoken
// description.
QString declinedNote(int count) {
    return count == 1 ? QStringLiteral("1 more request was declined")
                      : QStringLiteral("%1 more requests were declined").arg(count);
}

// A value takes the rest of its row and is cut to it, however long the caller made it.
ElidedLabel* addRow(QVBoxLayout* rows, const QString& label, const QString& objectName, const QFont& font,
                    const QColor& colour) {
    auto* value = new ElidedLabel;
    value->setObjectName(objectName);
    value->setFont(font);
    value->setTextColour(colour);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(makeTextLabel(label, Fonts::ui(13), palette::secondaryText));
    // Only a vertical alignment is given, so the label still fills the width left over. Its own
    // right alignment then puts the text at the edge of the row.
    row->addWidget(value, 1, Qt::AlignVCenter);
    rows->addLayout(row);
    return value;
}

FilledButton* answerButton(const QString& text, const QString& iconName, const QColor& fill,
                           const QString& objectName) {
    auto* button = new FilledButton(text, iconName);
    button->setObjectName(objectName);
    button->setFill(fill);
    // Lets the button grow past the width of its text, which the equal stretch in the button row
    // depends on.
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return button;
}

}  // namespace

// The registry turns the call into a session, and the other constructor does the rest, so it can
// also be given a session that exists already.
IncomingCallPrompt::IncomingCallPrompt(const IncomingCall& call, SignalingService& signaling, QWidget* parent)
    : IncomingCallPrompt(CallRegistry::of(signaling).ring(call), parent) {}

IncomingCallPrompt::IncomingCallPrompt(std::shared_ptr<CallSession> session, QWidget* parent)
    : QWidget(parent), m_session(std::move(session)) {
    const QString title = QStringLiteral("Incoming Connection Request");
    setObjectName(QStringLiteral("incomingCallPrompt"));
    setAccessibleName(title);
    // Lets the panel itself take the focus that open() gives it, so that no answer button has it
    // when the prompt appears.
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
    // Built with the rest but hidden by render() until the caller leaves, so the text only has to
    // be switched on.
    m_callerLeftLine = makeTextLabel(callerLeft(), Fonts::ui(14, QFont::Medium), palette::connectingOrange);
    m_callerLeftLine->setObjectName(QStringLiteral("callerLeftLine"));
    m_callerLeftLine->setAlignment(Qt::AlignCenter);
    m_callerLeftLine->setWordWrap(true);
    content->addWidget(m_callerLeftLine);
    // Starts empty; render() supplies the words and hides the line while the count is zero.
    m_declinedNote = makeTextLabel(QString(), Fonts::ui(12), palette::mutedText);
    m_declinedNote->setObjectName(QStringLiteral("declinedNote"));
    m_declinedNote->setAlignment(Qt::AlignCenter);
    content->addWidget(m_declinedNote);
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

    // Accept stays disabled while isAcceptGuarded is set. When the timer fires once, the flag is
    // cleared through update(), and the render that follows enables the button unless the caller
    // has left by then.
    m_acceptGuard = new QTimer(this);
    m_acceptGuard->setSingleShot(true);
    m_acceptGuard->setInterval(kAcceptGuardMs);
    connect(m_acceptGuard, &QTimer::timeout, this,
            [this] { update([](IncomingCallPromptState& state) { state.isAcceptGuarded = false; }); });
    // The session can live on in the remote session dialog after this prompt is gone. Qt drops the
    // connection when either side is destroyed, so no late change reaches a deleted prompt.
    connect(m_session.get(), &CallSession::changed, this, &IncomingCallPrompt::render);
    // Comes last, since render() writes to the labels and buttons created above.
    render();
}

void IncomingCallPrompt::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Counted from the first showing: that is when a stray key or click could reach Accept.
    if (m_state.isAcceptGuarded && !m_acceptGuard->isActive()) {
        // A prompt hidden and shown again during the wait does not start the time over, and once
        // the guard has ended it is not started again.
        m_acceptGuard->start();
    }
}

// The returned pointer is good only while the prompt lives, as closing can delete it; a caller
// that keeps it should hold it in a QPointer, as the shell does.
IncomingCallPrompt* IncomingCallPrompt::open(QWidget* anchor, const IncomingCall& call,
                                             SignalingService& signaling) {
    auto* prompt = new IncomingCallPrompt(call, signaling);
    if (ModalHost* host = ModalHost::forWidget(anchor)) {
        host->open(prompt, false);
    } else {
        // Without a host the prompt has no parent to delete it, so it must delete itself when its
        // window closes.
        prompt->setAttribute(Qt::WA_DeleteOnClose);
        prompt->show();
    }
    // Done after the prompt is placed or shown. With the focus on the panel, a key pressed by
    // someone still typing does not land on an answer button.
    prompt->setFocus(Qt::OtherFocusReason);
    return prompt;
}

// Creates the rows with empty values and keeps pointers to the three value widgets, which render()
// fills from the request.
QWidget* IncomingCallPrompt::buildDetails() {
    auto* box = new Card;
    box->setObjectName(QStringLiteral("callDetails"));
    box->setRadius(10.0);
    QVBoxLayout* rows = box->contentLayout();
    rows->setContentsMargins(16, 14, 16, 14);
    rows->setSpacing(10);

    m_callerName = addRow(rows, QStringLiteral("Remote Device:"), QStringLiteral("callerName"),
                          Fonts::ui(14, QFont::DemiBold), palette::white);
    m_callerDeskId = addRow(rows, QStringLiteral("Desk ID:"), QStringLiteral("callerDeskId"),
                            Fonts::monospace(14, QFont::Medium), palette::accentCyan);
    // The kind of access is a small badge; a caller's overlong value only cuts it.
    PillLook accessLook;
    accessLook.pixelSize = 11;
    m_requestedAccess = new Pill(QString(), accessLook);
    m_requestedAccess->setObjectName(QStringLiteral("requestedAccess"));
    auto* accessRow = new QHBoxLayout;
    accessRow->setSpacing(12);
    accessRow->addWidget(
        makeTextLabel(QStringLiteral("Requested Access:"), Fonts::ui(13), palette::secondaryText));
    accessRow->addStretch(1);
    accessRow->addWidget(m_requestedAccess, 0, Qt::AlignVCenter);
    rows->addLayout(accessRow);
    return box;
}

// State changes go through here so that none is left undrawn.
void IncomingCallPrompt::update(const std::function<void(IncomingCallPromptState&)>& change) {
    change(m_state);
    render();
}

void IncomingCallPrompt::render() {
    const IncomingRequest& request = this->request();
    const IncomingCall& call = request.call;
    // The same prepared texts serve the labels and the spoken description, so both say the same.
    // The description fills its three markers in one arg() call, which replaces them in a single
    // pass: a caller name containing "%2" stays as it is and does not pull in the Desk ID.
    const QString name = callerName(call.callerName());
    const QString deskId = callerText(call.callerDeskId());
    const QString access = callerText(call.protocol());
    m_callerName->setText(name);
    m_callerDeskId->setText(deskId);
    m_requestedAccess->setText(access);
    // The panel holds the focus, so it is what a screen reader announces when the prompt appears.
    QString description =
        explanation() +
        QStringLiteral(". Remote Device: %1. Desk ID: %2. Requested Access: %3.").arg(name, deskId, access);
    if (request.hasCallerLeft) {
        description += QLatin1Char(' ') + callerLeft();
    }
    // With a count of 2 the description ends in " 2 more requests were declined." and the note
    // shows the same words without the full stop.
    const bool hasDeclined = m_state.declinedRequests > 0;
    if (hasDeclined) {
        description += QLatin1Char(' ') + declinedNote(m_state.declinedRequests) + QLatin1Char('.');
    }
    m_declinedNote->setText(hasDeclined ? declinedNote(m_state.declinedRequests) : QString());
    m_declinedNote->setVisible(hasDeclined);
    setAccessibleDescription(description);
    m_callerLeftLine->setVisible(request.hasCallerLeft);
    // Both conditions must hold, so the end of the guard cannot enable Accept for a caller who has
    // already left.
    m_acceptButton->setEnabled(!m_state.isAcceptGuarded && !request.hasCallerLeft);
    // Only the word changes; under either label the button runs decline().
    m_declineButton->setText(request.hasCallerLeft ? QStringLiteral("Close") : QStringLiteral("Decline"));
}

void IncomingCallPrompt::setDeclinedRequests(int count) {
    // The shell sends a count to each open prompt on every render, so an unchanged one is dropped
    // here to spare a needless redraw.
    if (count != m_state.declinedRequests) {
        update([count](IncomingCallPromptState& state) { state.declinedRequests = count; });
    }
}

void IncomingCallPrompt::decline() {
    // A second click, or one after the call was accepted, neither answers again nor closes again.
    if (m_session->isAnswered()) {
        return;
    }
    m_session->decline();
    closePrompt();
}

void IncomingCallPrompt::accept() {
    // The guard is tested first, so an early click never reaches the session. If the session
    // refuses the answer, the prompt stays open and no dialog appears.
    if (m_state.isAcceptGuarded || !m_session->accept()) {
        return;
    }
    // The window outlives the prompt; a prompt shown as its own window has none to offer.
    QWidget* anchor = isWindow() ? nullptr : window();
    // The anchor has been worked out by now, because closing may take the prompt out of the window
    // it was found through.
    closePrompt();
    RemoteSessionDialog::open(anchor, m_session);
}

void IncomingCallPrompt::closePrompt() {
    // closePanel() gives false when no host closed the prompt. It is then its own window, and
    // close() also deletes it through the attribute set in open().
    if (!ModalHost::closePanel(this)) {
        close();
    }
}

}  // namespace kelvor
