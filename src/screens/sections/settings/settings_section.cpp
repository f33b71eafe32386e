/*
 * Shows the desk's identity, a form for the signaling server and three preference switches, all
 * drawn by render() from the screen's state and the current Desk ID. Typing, switch changes and
 * connection reports enter the state through update(). Saving checks the typed values, passes them
 * to the identity, starts a reconnect and leaves the button busy until a timer ends the run with a
 * message. The constructor must seed the state before building the page and build the page before
 * rendering.
 */
#include "screens/sections/settings/settings_section.h"

#include "screens/sections/section_page.h"
#include "screens/sections/settings/signal_server_form.h"
#include "services/protocol_text.h"
#include "theme/fonts.h"
#include "theme/palette.h"
#include "widgets/card.h"
#include "widgets/divider.h"
#include "widgets/filled_button.h"
#include "widgets/pill.h"
#include "widgets/split_row.h"
#include "widgets/switch_toggle.h"
#include "widgets/text_label.h"
#include "widgets/transient_messages.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvor {

namespace {

// Counted from the start of the reconnect, not from its success: the message appears after this
// delay whether or not the connection is up.
constexpr int kConfirmDelayMs = 600;
constexpr int kConfirmDurationMs = 4000;
constexpr int kPageMargin = 32;
constexpr int kCardPadding = 24;

// The card has no parent yet; it gets one when buildPage() adds it to the page's layout.
Card* makeCard() {
    auto* card = new Card;
    card->contentLayout()->setContentsMargins(kCardPadding, kCardPadding, kCardPadding, kCardPadding);
    card->contentLayout()->setSpacing(16);
    return card;
}

void addSettingsHeading(Card* card, const QString& iconName, const QString& title) {
    addCardHeading(
        card->contentLayout(),
        {.title = title, .iconName = iconName, .titlePixelSize = 17, .titleWeight = QFont::DemiBold});
}

// One colour drives the text, the dot and the tinted background, so the three cannot disagree
// about the connection.
PillLook registrationLook(bool isConnected) {
    const QColor colour = isConnected ? palette::onlineGreen : palette::connectingOrange;
    PillLook look;
    look.textColour = colour;
    look.dotColour = colour;
    look.background = palette::withOpacity(colour, 0.12);
    look.pixelSize = 13;
    return look;
}

QString registrationText(bool isConnected) {
    return isConnected ? QStringLiteral("Online & Registered") : QStringLiteral("Connecting to Signal...");
}

}  // namespace

SettingsSection::SettingsSection(DeviceIdentity& identity, SignalingService& signaling, QWidget* parent)
    : StatefulScreen({}, parent), m_identity(identity), m_signaling(signaling) {
    setObjectName(QStringLiteral("settingsSection"));
    // Loaded before the host and port are read, so that the fields start from the identity's
    // values after loading.
    m_identity.load();
    // Seeded before buildPage(), which creates the fields with these texts already in them.
    m_state.hostController = m_identity.signalHost();
    m_state.portController = QString::number(m_identity.signalPort());
    m_state.isConnected = m_signaling.isConnected();

    setScrollingPage(this, buildPage(), QStringLiteral("settingsScroll"));

    // Queued, so a report sent while saveAndReconnect() is running is handled later from the event
    // loop, not in the middle of that method. Qt drops the call if this screen is destroyed first.
    connect(
        &m_signaling, &SignalingService::onConnectionChanged, this,
        [this](bool connected) {
            update([connected](SettingsSectionState& state) { state.isConnected = connected; });
        },
        Qt::QueuedConnection);
    // The Desk ID is not part of the state, so there is nothing to update; render() reads it from
    // the identity again.
    connect(
        &m_identity, &DeviceIdentity::deskIdChanged, this, [this] { render(); }, Qt::QueuedConnection);
    render();
}

QWidget* SettingsSection::buildPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("settingsPage"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(kPageMargin, kPageMargin, kPageMargin, kPageMargin);
    layout->setSpacing(24);

    layout->addWidget(makeSectionHeading(
        QStringLiteral("Client Settings"),
        QStringLiteral(
            "Configure device identity, signaling server, and network routing for multi-machine testing")));

    layout->addWidget(buildIdentityCard());
    layout->addWidget(buildServerCard());
    layout->addWidget(buildPreferencesCard());
    // Takes up the spare height, so the cards stay together at the top of a tall window.
    layout->addStretch();
    return page;
}

QWidget* SettingsSection::buildIdentityCard() {
    Card* card = makeCard();
    card->setObjectName(QStringLiteral("identityCard"));
    addSettingsHeading(card, QStringLiteral("fingerprint"), QStringLiteral("This Machine Identity"));

    auto* idBox = new Card;
    idBox->setBackground(palette::windowBackground);
    idBox->setRadius(10.0);
    idBox->contentLayout()->setContentsMargins(20, 14, 20, 14);
    QFont idFont = Fonts::monospace(30, QFont::Bold);
    idFont.setLetterSpacing(QFont::AbsoluteSpacing, 4.0);
    // Left empty here, like the pill below; render() fills in both.
    m_deskId = makeTextLabel(QString(), idFont, palette::accentCyan);
    m_deskId->setObjectName(QStringLiteral("settingsDeskId"));
    // Lets the user select the ID with the mouse and copy it.
    m_deskId->setTextInteractionFlags(Qt::TextSelectableByMouse);
    idBox->contentLayout()->addWidget(m_deskId);

    m_registrationPill = new Pill(QString());
    m_registrationPill->setObjectName(QStringLiteral("registrationPill"));

    // The pill stands beside the ID, or below it in a narrow window.
    auto* row = new SplitRow(idBox, m_registrationPill, SplitRow::Shares::TrailingAfterLeading);
    row->setSpacing(16, 12);
    card->contentLayout()->addWidget(row);
    return card;
}

QWidget* SettingsSection::buildServerCard() {
    Card* card = makeCard();
    card->setObjectName(QStringLiteral("serverCard"));
    addSettingsHeading(card, QStringLiteral("hub"), QStringLiteral("Signaling Server Connection"));

    auto* hint = makeTextLabel(
        QStringLiteral("To connect 2 different physical machines on the same Wi-Fi/LAN, enter the "
                       "host machine's IP address (e.g. 192.168.100.200) below."),
        Fonts::ui(13), palette::secondaryText);
    hint->setWordWrap(true);
    card->contentLayout()->addWidget(hint);

    // One labelled field; the label is also the field's accessible name.
    const auto addField = [this](QHBoxLayout* row, const QString& labelText, const QString& objectName,
                                 int stretch, QString SettingsSectionState::*text) {
        auto* column = new QVBoxLayout;
        column->setSpacing(6);
        QLabel* label = makeTextLabel(labelText, Fonts::ui(12, QFont::DemiBold), palette::secondaryText);
        // The pointer to member lets one lambda serve both fields, here for the first text and
        // below for storing what is typed. The text is set before textChanged is connected, so
        // building the form causes no state change.
        auto* field = new QLineEdit(m_state.*text);
        field->setObjectName(objectName);
        field->setAccessibleName(labelText);
        field->setFont(Fonts::monospace(14));
        label->setBuddy(field);
        connect(field, &QLineEdit::textChanged, this, [this, text](const QString& typed) {
            update([text, &typed](SettingsSectionState& state) { state.*text = typed; });
        });
        // Return in either field acts like the button, but not while render() has it disabled for
        // a pending reconnect. The button is created further down, which is fine because this body
        // runs only on a key press.
        connect(field, &QLineEdit::returnPressed, this, [this] {
            if (m_saveButton->isEnabled()) {
                saveAndReconnect();
            }
        });
        column->addWidget(label);
        column->addWidget(field);
        row->addLayout(column, stretch);
        return field;
    };
    auto* fields = new QHBoxLayout;
    fields->setSpacing(16);
    // The stretch factors 3 and 1 give the host about three quarters of the row and the port one
    // quarter.
    m_hostField = addField(fields, QStringLiteral("Signaling Host / IP"), QStringLiteral("hostField"), 3,
                           &SettingsSectionState::hostController);
    m_portField = addField(fields, QStringLiteral("Port"), QStringLiteral("portField"), 1,
                           &SettingsSectionState::portController);
    // A hint for on-screen keyboards only; whatever is typed is taken and judged on save.
    m_portField->setInputMethodHints(Qt::ImhPreferNumbers);
    card->contentLayout()->addLayout(fields);

    m_saveButton = new FilledButton(QStringLiteral("Save & Reconnect"), QStringLiteral("sync"));
    m_saveButton->setObjectName(QStringLiteral("saveReconnectButton"));
    // Wide enough for either label, so the button does not jump when it turns busy.
    const int idleWidth = m_saveButton->sizeHint().width();
    // This text is set only to be measured; the constructor's render() puts the idle label back.
    m_saveButton->setText(QStringLiteral("Reconnecting..."));
    m_saveButton->setMinimumWidth(std::max(idleWidth, m_saveButton->sizeHint().width()));
    connect(m_saveButton, &QAbstractButton::clicked, this, &SettingsSection::saveAndReconnect);
    // Left alignment keeps the button at its own width instead of stretching it across the card.
    card->contentLayout()->addWidget(m_saveButton, 0, Qt::AlignLeft);
    return card;
}

QWidget* SettingsSection::buildPreferencesCard() {
    Card* card = makeCard();
    card->setObjectName(QStringLiteral("preferencesCard"));
    addSettingsHeading(card, QString(), QStringLiteral("Preferences"));

    auto* rows = new QVBoxLayout;
    rows->setSpacing(0);
    rows->addWidget(buildPreferenceRow(
        &SettingsSectionState::startAtLogin, QStringLiteral("Start Kelvor at system login"),
        QStringLiteral("Ensure computer is reachable for remote access after reboot"),
        QStringLiteral("startAtLogin")));
    rows->addWidget(makeDivider());
    rows->addWidget(buildPreferenceRow(&SettingsSectionState::keepInTray,
                                       QStringLiteral("Keep running in system tray / menu bar"), QString(),
                                       QStringLiteral("keepInTray")));
    rows->addWidget(makeDivider());
    rows->addWidget(buildPreferenceRow(&SettingsSectionState::preferDirectP2P,
                                       QStringLiteral("Prefer direct WebRTC P2P (bypass relay)"), QString(),
                                       QStringLiteral("preferDirectP2P")));
    card->contentLayout()->addLayout(rows);
    return card;
}

// Builds one row for the state member that flag points to. The object name is a stem: startAtLogin
// yields startAtLoginRow and startAtLoginSwitch. The switch is not given its value here, as
// render() sets it from the state.
QWidget* SettingsSection::buildPreferenceRow(bool SettingsSectionState::*flag, const QString& title,
                                             const QString& caption, const QString& objectName) {
    auto* row = new QWidget;
    row->setObjectName(objectName + QStringLiteral("Row"));
    row->setCursor(Qt::PointingHandCursor);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 14, 0, 14);
    layout->setSpacing(16);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    QLabel* titleLabel = makeTextLabel(title, Fonts::ui(15, QFont::Medium), palette::white);
    titleLabel->setWordWrap(true);
    texts->addWidget(titleLabel);
    // Without a caption no label is added, so the row has no blank second line.
    if (!caption.isEmpty()) {
        QLabel* captionLabel = makeTextLabel(caption, Fonts::ui(13), palette::mutedText);
        captionLabel->setWordWrap(true);
        texts->addWidget(captionLabel);
    }
    layout->addLayout(texts, 1);

    auto* toggle = new SwitchToggle;
    toggle->setObjectName(objectName + QStringLiteral("Switch"));
    toggle->setAccessibleName(title);
    titleLabel->setBuddy(toggle);
    if (!caption.isEmpty()) {
        toggle->setAccessibleDescription(caption);
    }
    layout->addWidget(toggle, 0, Qt::AlignVCenter);
    // Clicks on the row end here too, because eventFilter() passes them on through click().
    connect(toggle, &QAbstractButton::toggled, this,
            [this, flag](bool on) { update([flag, on](SettingsSectionState& state) { state.*flag = on; }); });

    // A click anywhere on the row acts as a click on its switch.
    row->installEventFilter(this);
    // Both eventFilter() and render() walk this list, so a row missing from it would ignore clicks
    // beside its switch and never be set from the state.
    m_preferences.push_back({flag, row, toggle});
    return row;
}

// Turns a left-button release on a preference row into a click on its switch. Other events go on
// to the base class.
bool SettingsSection::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        for (const Preference& preference : m_preferences) {
            // The position is relative to the row, so a press that is dragged outside before
            // release changes nothing. In a row 60 pixels high, a release at y = 75 is ignored.
            if (watched == preference.row && mouse->button() == Qt::LeftButton &&
                preference.row->rect().contains(mouse->position().toPoint())) {
                preference.toggle->click();
                // Returning true ends the handling here, so the row itself does not receive the
                // release.
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Renders again whenever the screen is shown, which also picks up the identity's current Desk ID.
void SettingsSection::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    render();
}

void SettingsSection::render() {
    m_deskId->setText(displayDeskId(m_identity.deskId()));
    // Only text set from outside is written back: rewriting what was just typed would move the cursor.
    for (const auto& [field, text] :
         {std::pair{m_hostField, &m_state.hostController}, std::pair{m_portField, &m_state.portController}}) {
        // setText() emits textChanged, which goes back through update() with the value the state
        // already holds, so it settles at once.
        if (field->text() != *text) {
            field->setText(*text);
        }
    }

    m_registrationPill->setText(registrationText(m_state.isConnected));
    m_registrationPill->setLook(registrationLook(m_state.isConnected));

    m_saveButton->setText(m_state.isReconnecting ? QStringLiteral("Reconnecting...")
                                                 : QStringLiteral("Save & Reconnect"));
    m_saveButton->setBusy(m_state.isReconnecting);
    // Disabling the button also blocks the Return key in the fields, whose handler checks
    // isEnabled().
    m_saveButton->setEnabled(!m_state.isReconnecting);

    for (const Preference& preference : m_preferences) {
        // setChecked() would otherwise emit toggled and call update() from within render(). The
        // block lasts for one pass of the loop.
        const QSignalBlocker blocker(preference.toggle);
        preference.toggle->setChecked(m_state.*preference.flag);
    }
}

void SettingsSection::saveAndReconnect() {
    // The disabled button does not cover direct calls to this public method, so the flag is
    // checked here as well.
    if (m_state.isReconnecting) {
        return;
    }
    // Read from the state, which follows the fields on every change of text.
    const SignalServerForm form =
        SignalServerForm::fromFields(m_state.hostController, m_state.portController);
    if (const std::optional<QString> refusal = form.refusal()) {
        // Nothing stored and the connection left alone, so there is nothing to wait for.
        TransientMessages::forWidget(this)->showMessage(
            {.text = *refusal, .background = palette::connectingOrange, .floating = true});
        return;
    }
    // Set before the services are called, so that another call during the wait returns at the
    // check above.
    update([](SettingsSectionState& state) { state.isReconnecting = true; });
    // The identity hands its new values to the connection itself.
    const bool saved = m_identity.updateSignalServer(form.host, form.port);
    m_signaling.connect();
    // Worded now from the form, so typing during the delay cannot change which address the message
    // names.
    TransientMessage message{.text = form.confirmation(),
                             .background = palette::raisedPanel,
                             .durationMs = kConfirmDurationMs,
                             .floating = true,
                             .iconName = QStringLiteral("check"),
                             .iconColour = palette::onlineGreen,
                             .borderColour = palette::onlineGreen.darker(250)};
    if (!saved) {
        // The reconnect still happens; the user must learn that the next start will not keep it.
        message = {.text = form.unsavedNotice(DeviceIdentity::getConfigFile()),
                   .background = palette::connectingOrange,
                   .durationMs = kConfirmDurationMs,
                   .floating = true};
    }
    // Bound to this screen: if it is gone when the delay ends, nothing runs.
    QTimer::singleShot(kConfirmDelayMs, this, [this, message] { finishReconnect(message); });
}

// Ends the busy state whatever became of the connection; the pill reports that separately through
// isConnected.
void SettingsSection::finishReconnect(const TransientMessage& message) {
    update([](SettingsSectionState& state) { state.isReconnecting = false; });
    TransientMessages::forWidget(this)->showMessage(message);
}

}  // namespace kelvor
