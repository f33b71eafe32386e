#include "screens/sections/settings/settings_section.h"

#include "screens/sections/section_page.h"
#include "screens/sections/settings/signal_server_form.h"
#include "services/ice_server_settings.h"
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

// A card of fields: its heading and the hint above them.
Card* makeHintedCard(const QString& objectName, const QString& iconName, const QString& title,
                     const QString& hintText) {
    Card* card = makeCard();
    card->setObjectName(objectName);
    addSettingsHeading(card, iconName, title);
    auto* hint = makeTextLabel(hintText, Fonts::ui(13), palette::secondaryText);
    hint->setWordWrap(true);
    card->contentLayout()->addWidget(hint);
    return card;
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

TransientMessage confirmationMessage(const QString& text) {
    return {.text = text,
            .background = palette::raisedPanel,
            .durationMs = kConfirmDurationMs,
            .floating = true,
            .iconName = QStringLiteral("check"),
            .iconColour = palette::onlineGreen,
            .borderColour = palette::onlineGreen.darker(250)};
}

}  // namespace

SettingsSection::SettingsSection(DeviceIdentity& identity, SignalingService& signaling, QWidget* parent)
    : StatefulScreen({}, parent), m_identity(identity), m_signaling(signaling) {
    setObjectName(QStringLiteral("settingsSection"));
    m_identity.load();
    m_state.hostController = m_identity.signalHost();
    m_state.portController = QString::number(m_identity.signalPort());
    m_state.isConnected = m_signaling.isConnected();
    const IceServerSettings relays = IceServerSettings::load();
    m_state.stunController = relays.stunServer;
    m_state.turnController = relays.turnServer;
    m_state.turnUserController = relays.turnUser;
    m_state.hasTurnPassword = !relays.turnPassword.isEmpty();

    setScrollingPage(this, buildPage(), QStringLiteral("settingsScroll"));

    connect(
        &m_signaling, &SignalingService::onConnectionChanged, this,
        [this](bool connected) {
            update([connected](SettingsSectionState& state) { state.isConnected = connected; });
        },
        Qt::QueuedConnection);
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
    layout->addWidget(buildRelayCard());
    layout->addWidget(buildPreferencesCard());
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
    Card* card = makeHintedCard(
        QStringLiteral("serverCard"), QStringLiteral("hub"), QStringLiteral("Signaling Server Connection"),
        QStringLiteral("To connect 2 different physical machines on the same Wi-Fi/LAN, enter the "
                       "host machine's IP address (e.g. 192.168.100.200) below."));

    auto* fields = new QHBoxLayout;
    fields->setSpacing(16);
    m_hostField =
        addField(fields, QStringLiteral("Signaling Host / IP"), QStringLiteral("hostField"), 3,
                 &SettingsSectionState::hostController, m_saveButton, &SettingsSection::saveAndReconnect);
    m_portField =
        addField(fields, QStringLiteral("Port"), QStringLiteral("portField"), 1,
                 &SettingsSectionState::portController, m_saveButton, &SettingsSection::saveAndReconnect);
    // A hint for on-screen keyboards only; whatever is typed is taken and judged on save.
    m_portField->setInputMethodHints(Qt::ImhPreferNumbers);
    card->contentLayout()->addLayout(fields);

    m_saveButton = new FilledButton(QStringLiteral("Save & Reconnect"), QStringLiteral("sync"));
    m_saveButton->setObjectName(QStringLiteral("saveReconnectButton"));
    // Wide enough for either label, so the button does not jump when it turns busy.
    const int idleWidth = m_saveButton->sizeHint().width();
    m_saveButton->setText(QStringLiteral("Reconnecting..."));
    m_saveButton->setMinimumWidth(std::max(idleWidth, m_saveButton->sizeHint().width()));
    connect(m_saveButton, &QAbstractButton::clicked, this, &SettingsSection::saveAndReconnect);
    card->contentLayout()->addWidget(m_saveButton, 0, Qt::AlignLeft);
    return card;
}

QLineEdit* SettingsSection::addField(QBoxLayout* row, const QString& labelText, const QString& objectName,
                                     int stretch, QString SettingsSectionState::*text,
                                     FilledButton* const& button, void (SettingsSection::*onEnter)()) {
    auto* column = new QVBoxLayout;
    column->setSpacing(6);
    QLabel* label = makeTextLabel(labelText, Fonts::ui(12, QFont::DemiBold), palette::secondaryText);
    auto* field = new QLineEdit(m_state.*text);
    field->setObjectName(objectName);
    field->setAccessibleName(labelText);
    field->setFont(Fonts::monospace(14));
    label->setBuddy(field);
    connect(field, &QLineEdit::textChanged, this, [this, text](const QString& typed) {
        update([text, &typed](SettingsSectionState& state) { state.*text = typed; });
    });
    // The button is made after its fields; it is looked up when Enter is pressed.
    connect(field, &QLineEdit::returnPressed, this, [this, &button, onEnter] {
        if (button->isEnabled()) {
            (this->*onEnter)();
        }
    });
    column->addWidget(label);
    column->addWidget(field);
    row->addLayout(column, stretch);
    return field;
}

QWidget* SettingsSection::buildRelayCard() {
    Card* card = makeHintedCard(
        QStringLiteral("relayCard"), QStringLiteral("router"), QStringLiteral("NAT Traversal (STUN / TURN)"),
        QStringLiteral("Desks behind strict NAT or firewalls reach each other through these servers. "
                       "Leave them empty to connect directly only. They apply from the next live session."));

    const auto save = &SettingsSection::saveRelayServers;
    auto* servers = new QHBoxLayout;
    servers->setSpacing(16);
    m_stunField = addField(servers, QStringLiteral("STUN Server"), QStringLiteral("stunField"), 1,
                           &SettingsSectionState::stunController, m_relayButton, save);
    m_stunField->setPlaceholderText(QStringLiteral("stun://HOST:PORT"));
    m_turnField = addField(servers, QStringLiteral("TURN Server"), QStringLiteral("turnField"), 1,
                           &SettingsSectionState::turnController, m_relayButton, save);
    m_turnField->setPlaceholderText(QStringLiteral("turn://HOST:PORT"));
    card->contentLayout()->addLayout(servers);

    auto* credentials = new QHBoxLayout;
    credentials->setSpacing(16);
    m_turnUserField = addField(credentials, QStringLiteral("TURN User"), QStringLiteral("turnUserField"), 1,
                               &SettingsSectionState::turnUserController, m_relayButton, save);
    m_turnPasswordField =
        addField(credentials, QStringLiteral("TURN Password"), QStringLiteral("turnPasswordField"), 1,
                 &SettingsSectionState::turnPasswordController, m_relayButton, save);
    m_turnPasswordField->setEchoMode(QLineEdit::Password);
    card->contentLayout()->addLayout(credentials);

    m_relayButton = new FilledButton(QStringLiteral("Save Relay Servers"), QStringLiteral("save"));
    m_relayButton->setObjectName(QStringLiteral("saveRelayButton"));
    connect(m_relayButton, &QAbstractButton::clicked, this, &SettingsSection::saveRelayServers);
    card->contentLayout()->addWidget(m_relayButton, 0, Qt::AlignLeft);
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
         {std::pair{m_hostField, &m_state.hostController}, std::pair{m_portField, &m_state.portController},
          std::pair{m_stunField, &m_state.stunController}, std::pair{m_turnField, &m_state.turnController},
          std::pair{m_turnUserField, &m_state.turnUserController},
          std::pair{m_turnPasswordField, &m_state.turnPasswordController}}) {
        if (field->text() != *text) {
            field->setText(*text);
        }
    }

    m_turnPasswordField->setPlaceholderText(
        m_state.hasTurnPassword ? QStringLiteral("Saved (type to replace)") : QStringLiteral("Not set"));

    m_registrationPill->setText(registrationText(m_state.isConnected));
    m_registrationPill->setLook(registrationLook(m_state.isConnected));

    m_saveButton->setText(m_state.isReconnecting ? QStringLiteral("Reconnecting...")
                                                 : QStringLiteral("Save & Reconnect"));
    m_saveButton->setBusy(m_state.isReconnecting);
    m_saveButton->setEnabled(!m_state.isReconnecting);

    for (const Preference& preference : m_preferences) {
        const QSignalBlocker blocker(preference.toggle);
        preference.toggle->setChecked(m_state.*preference.flag);
    }
}

void SettingsSection::saveAndReconnect() {
    if (m_state.isReconnecting) {
        return;
    }
    const SignalServerForm form =
        SignalServerForm::fromFields(m_state.hostController, m_state.portController);
    if (const std::optional<QString> refusal = form.refusal()) {
        // Nothing stored and the connection left alone, so there is nothing to wait for.
        TransientMessages::forWidget(this)->showMessage(
            {.text = *refusal, .background = palette::connectingOrange, .floating = true});
        return;
    }
    update([](SettingsSectionState& state) { state.isReconnecting = true; });
    // The identity hands its new values to the connection itself.
    const bool saved = m_identity.updateSignalServer(form.host, form.port);
    m_signaling.connect();
    TransientMessage message = confirmationMessage(form.confirmation());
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

void SettingsSection::saveRelayServers() {
    const IceServerSettings stored = IceServerSettings::load();
    IceServerSettings relays;
    relays.stunServer = m_state.stunController.trimmed();
    relays.turnServer = m_state.turnController.trimmed();
    if (!relays.turnServer.isEmpty()) {
        relays.turnUser = m_state.turnUserController;
        relays.turnPassword = m_state.turnPasswordController;
        // A stored password holds only for the server and user it was given for.
        if (relays.turnPassword.isEmpty() && relays.turnServer == stored.turnServer &&
            relays.turnUser == stored.turnUser) {
            relays.turnPassword = stored.turnPassword;
        }
    }
    const auto warn = [this](const QString& text) {
        TransientMessages::forWidget(this)->showMessage(
            {.text = text, .background = palette::connectingOrange, .floating = true});
    };
    if (const std::optional<QString> refusal = relays.refusal()) {
        warn(*refusal);
        return;
    }
    if (!relays.save()) {
        warn(QStringLiteral("The relay servers could not be saved to ") + IceServerSettings::path() +
             QLatin1Char('.'));
        return;
    }
    update([&relays](SettingsSectionState& state) {
        state.stunController = relays.stunServer;
        state.turnController = relays.turnServer;
        state.turnUserController = relays.turnUser;
        state.turnPasswordController.clear();
        state.hasTurnPassword = !relays.turnPassword.isEmpty();
    });
    TransientMessages::forWidget(this)->showMessage(
        confirmationMessage(QStringLiteral("Relay servers saved; they apply from the next live session.")));
}

// Ends the busy state whatever became of the connection; the pill reports that separately through
// isConnected.
void SettingsSection::finishReconnect(const TransientMessage& message) {
    update([](SettingsSectionState& state) { state.isReconnecting = false; });
    TransientMessages::forWidget(this)->showMessage(message);
}

}  // namespace kelvor
