/*
 * Lays out one page with two sub-tabs, of which one shows cards for the running sessions and the
 * other a box of recordings. The constructor takes the initial lists as its state, builds the
 * widgets and then renders, in that order, because building reads the lists and rendering needs
 * the widgets. Tab and Disconnect clicks change the state through update(), and render() derives
 * labels, checked tab, visibility and cards from it. The other buttons leave the state alone and
 * open a dialog or show a message.
 */
#include "screens/sections/sessions/sessions_section.h"

#include "screens/remote_session_dialog.h"
#include "screens/sections/section_page.h"
#include "screens/sections/sessions/recording_row.h"
#include "screens/sections/sessions/session_card.h"
#include "screens/sections/sessions/sessions_list.h"
#include "theme/palette.h"
#include "widgets/card.h"
#include "widgets/chip_button.h"
#include "widgets/divider.h"
#include "widgets/transient_messages.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace kelvor {

SessionsSection::SessionsSection(SignalingService& signaling, QWidget* parent)
    : StatefulScreen(initialSessionsState(), parent)
    , m_signaling(signaling)
    , m_sessionCards(new QWidget, {.spacing = 12,
                                   .emptyText = QStringLiteral("No active remote sessions currently."),
                                   .emptyObjectName = QStringLiteral("noSessionsText"),
                                   .emptyPadding = 40}) {
    setObjectName(QStringLiteral("sessionsSection"));
    buildPage(makeScrollingPage(this, QStringLiteral("sessionsPage")));
    // The tab labels are still empty and no card has been requested until this call. It must
    // follow buildPage(), since render() uses the tab and recordings pointers set there.
    render();
}

void SessionsSection::buildPage(QVBoxLayout* column) {
    QWidget* page = column->parentWidget();
    auto* subTabs = new Card(page);
    subTabs->setObjectName(QStringLiteral("subTabs"));
    subTabs->setBackground(palette::navigationBackground);
    subTabs->setRadius(10.0);
    subTabs->contentLayout()->setContentsMargins(4, 4, 4, 4);
    auto* tabs = new QHBoxLayout;
    tabs->setSpacing(4);
    tabs->addWidget(buildSubTab(0, subTabs));
    tabs->addWidget(buildSubTab(1, subTabs));
    subTabs->contentLayout()->addLayout(tabs);
    column->addWidget(makeSectionHeading(
        QStringLiteral("Active Sessions & Recordings"),
        QStringLiteral(
            "Monitor ongoing remote sessions, latency, and access historical encrypted recordings"),
        {subTabs}));

    m_sessionCards.area()->setObjectName(QStringLiteral("activeSessions"));
    column->addWidget(m_sessionCards.area());

    // Cards and recordings share the column, and render() hides one of them, so the other takes
    // its place under the heading.
    column->addWidget(buildRecordings(page));
    column->addStretch(1);
}

ChipButton* SessionsSection::buildSubTab(int index, QWidget* parent) {
    // The label is written by render(), which counts the lists.
    auto* tab = new ChipButton(QString(), selectableLook(false, Qt::transparent), parent);
    tab->setCheckedLook(selectableLook(true, Qt::transparent));
    tab->setCheckedByOwner();
    tab->setObjectName(index == 0 ? QStringLiteral("activeTab") : QStringLiteral("historyTab"));
    // The index is captured by value because the handler outlives this call.
    connect(tab, &ChipButton::clicked, this,
            [this, index] { update([index](SessionsSectionState& state) { state.selectedTab = index; }); });
    // The slot number must match the selectedTab value that the tab sets, as render() compares the
    // two. at() throws for an index outside the array.
    m_subTabs.at(static_cast<std::size_t>(index)) = tab;
    return tab;
}

// Runs once, from the constructor, so the rows reflect the recordings held at that moment;
// render() only shows or hides the box.
QWidget* SessionsSection::buildRecordings(QWidget* parent) {
    auto* box = new Card(parent);
    box->setObjectName(QStringLiteral("recordings"));
    box->setBackground(palette::navigationBackground);
    box->contentLayout()->setContentsMargins(0, 4, 0, 4);
    box->contentLayout()->setSpacing(0);
    for (qsizetype index = 0; index < m_state.recordings.size(); ++index) {
        // A divider precedes each row but the first, so three recordings get two dividers and none
        // at the edges.
        if (index > 0) {
            box->contentLayout()->addWidget(makeDivider(box));
        }
        const Recording& recording = m_state.recordings.at(index);
        auto* row = new RecordingRow(recording, box);
        row->setObjectName(QStringLiteral("recordingRow%1").arg(index));
        // Capturing the reference by value copies the recording, so the handler does not depend on
        // the list element staying in place.
        connect(row, &RecordingRow::playClicked, this,
                [this, recording] { showMessage(playingMessage(recording)); });
        connect(row, &RecordingRow::exportClicked, this,
                [this, recording] { showMessage(exportingMessage(recording)); });
        box->contentLayout()->addWidget(row);
    }
    m_recordings = box;
    return box;
}

SessionCard* SessionsSection::buildSessionCard(const ActiveSession& session) {
    auto* card = new SessionCard(session, m_sessionCards.area());
    card->setObjectName(QStringLiteral("sessionCard_") + session.id);
    connect(card, &SessionCard::switchToWindowClicked, this, [this, session] { switchToWindow(session); });
    connect(card, &SessionCard::disconnectClicked, this, [this, session] { disconnectFrom(session); });
    return card;
}

void SessionsSection::switchToWindow(const ActiveSession& session) {
    // Not awaited: the dialog reports the outcome itself, and nothing here changes when it closes.
    RemoteSessionDialog::open(this, switchToWindowInputs(session), m_signaling);
}

// The message is built from the session passed in, because after update() the list no longer holds
// an entry with that id.
void SessionsSection::disconnectFrom(const ActiveSession& session) {
    update([&session](SessionsSectionState& state) { disconnectSession(state, session.id); });
    showMessage(disconnectedMessage(session));
}

void SessionsSection::showMessage(const TransientMessage& message) {
    TransientMessages::forWidget(this)->showMessage(message);
}

void SessionsSection::render() {
    m_subTabs[0]->setText(activeTabLabel(m_state));
    m_subTabs[1]->setText(historyTabLabel(m_state));
    for (std::size_t index = 0; index < m_subTabs.size(); ++index) {
        m_subTabs.at(index)->setChecked(static_cast<int>(index) == m_state.selectedTab);
    }
    // Only 0 selects the cards. A value of 2 would show the recordings with neither tab checked.
    const bool showsActive = m_state.selectedTab == 0;
    m_sessionCards.area()->setVisible(showsActive);
    m_recordings->setVisible(!showsActive);
    // Collected in list order, so position n here is also position n in activeSessions, which the
    // card builder below relies on.
    QStringList ids;
    for (const ActiveSession& session : m_state.activeSessions) {
        ids.append(session.id);
    }
    m_sessionCards.setKeys(
        ids, [this](qsizetype index) { return buildSessionCard(m_state.activeSessions.at(index)); });
    m_sessionCards.show(ids, 1);
}

}  // namespace kelvor
