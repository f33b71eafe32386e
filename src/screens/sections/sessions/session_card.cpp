/*
 * Builds the card for one running session from two blocks: a badge with texts, and a pair of
 * buttons. A SplitRow joins the blocks and goes into the content layout inherited from Card. The
 * session is read only during construction, so changed values such as the latency need a new card.
 * Clicks leave as the card's own signals, and the card itself neither switches nor ends anything.
 */
#include "screens/sections/sessions/session_card.h"

#include "screens/sections/sessions/sessions_list.h"
#include "theme/fonts.h"
#include "theme/palette.h"
#include "widgets/elided_label.h"
#include "widgets/filled_button.h"
#include "widgets/pill.h"
#include "widgets/split_row.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace kelvor {

namespace {
constexpr int kBadgeSide = 44;
}  // namespace

SessionCard::SessionCard(const ActiveSession& session, QWidget* parent) : Card(parent) {
    setObjectName(QStringLiteral("sessionCard"));
    QVBoxLayout* content = contentLayout();
    content->setContentsMargins(18, 16, 18, 16);
    // The badge and texts get a widget of their own because SplitRow arranges two widgets, not
    // layouts. The buttons are wrapped in the same way.
    auto* about = new QWidget(this);
    auto* row = new QHBoxLayout(about);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);

    auto* badge = makeIconTile(QStringLiteral("desktop_windows"), palette::accentCyan,
                               palette::withOpacity(palette::primaryBlue, 0.15), kBadgeSide, this);
    row->addWidget(badge);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* firstLine = new QHBoxLayout;
    firstLine->setSpacing(10);
    auto* target = makeElidedLabel(session.target, Fonts::ui(15, QFont::Bold), palette::white,
                                   QStringLiteral("sessionTarget"), this);
    // The target has no stretch and the line ends in one, so spare width collects at the right and
    // the latency pill stays next to the target.
    firstLine->addWidget(target, 0);
    PillLook latencyLook;
    latencyLook.textColour = palette::onlineGreen;
    latencyLook.pixelSize = 11;
    latencyLook.monospace = true;
    auto* latency = new Pill(session.latency, latencyLook, this);
    latency->setObjectName(QStringLiteral("sessionLatency"));
    firstLine->addWidget(latency, 0, Qt::AlignVCenter);
    firstLine->addStretch(1);
    texts->addLayout(firstLine);
    // The latency is left out of this line, as the pill above already shows it.
    auto* details = makeElidedLabel(sessionDetailLine(session), Fonts::ui(13), palette::mutedText,
                                    QStringLiteral("sessionDetails"), this);
    texts->addWidget(details);
    row->addLayout(texts, 1);

    auto* actions = new QWidget(this);
    auto* buttons = new QHBoxLayout(actions);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(14);
    auto* switchButton = new FilledButton(QStringLiteral("Switch to Window"), QStringLiteral("open_in_new"),
                                          FilledButton::Size::Small, actions);
    switchButton->setObjectName(QStringLiteral("switchToWindowButton"));
    buttons->addWidget(switchButton);
    buttons->addSpacing(2);
    auto* disconnectButton =
        new FilledButton(QStringLiteral("Disconnect"), QStringLiteral("link_off"), FilledButton::Size::Small,
                         FilledButton::Variant::Danger, actions);
    disconnectButton->setObjectName(QStringLiteral("disconnectButton"));
    buttons->addWidget(disconnectButton);
    // The buttons go below the texts rather than cut them short in a narrow window.
    auto* line = new SplitRow(about, actions, SplitRow::Shares::TrailingAtItsSize, this);
    line->setSpacing(14, 12);
    line->setLeadingWhole(true);
    content->addWidget(line);

    // Neither signal names its session, so whoever creates the card must tie the signals to the
    // right session id when connecting.
    connect(switchButton, &FilledButton::clicked, this, &SessionCard::switchToWindowClicked);
    connect(disconnectButton, &FilledButton::clicked, this, &SessionCard::disconnectClicked);
}

}  // namespace kelvor
