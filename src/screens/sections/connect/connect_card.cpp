/*
 * Builds the card's widgets once in the constructor and later brings them in line with the
 * screen's state through render(). What the user does leaves as signals: the child widgets'
 * signals are forwarded to the card's own, and the card keeps no choice of its own beyond what the
 * widgets show. The owner stores the change and calls render(), which writes back the field text
 * and marks the chosen protocol button. render() relies on the constructor having filled a slot
 * for each protocol.
 */
#include "screens/sections/connect/connect_card.h"

#include "screens/sections/connect/desktops_section_state.h"
#include "screens/sections/connect/protocol_button.h"
#include "theme/fonts.h"
#include "theme/palette.h"
#include "widgets/chip_button.h"
#include "widgets/filled_button.h"
#include "widgets/icon_button.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace kelvor {

namespace {
// Starts from the defaults of PillLook and replaces just the text colour and the icon.
PillLook importChipLook() {
    PillLook look;
    look.textColour = palette::accentCyan;
    look.iconName = QStringLiteral("qr_code_scanner");
    return look;
}
}  // namespace

ConnectCard::ConnectCard(QWidget* parent)
    : Card(parent)
    , m_importQrChip(new ChipButton(QStringLiteral("Import QR"), importChipLook(), this))
    , m_targetField(new QLineEdit(this))
    , m_importQrButton(new IconButton(QStringLiteral("qr_code_scanner"),
                                      QStringLiteral("Import downloaded QR Code image"), this))
    , m_favoriteButton(
          new IconButton(QStringLiteral("star_border"), QStringLiteral("Save to Favorites"), this)) {
    setObjectName(QStringLiteral("connectCard"));
    QVBoxLayout* column = contentLayout();

    m_importQrChip->setObjectName(QStringLiteral("importQrChip"));
    addCardHeading(column,
                   {.title = QStringLiteral("Connect to Remote Device"),
                    .action = m_importQrChip,
                    .caption = QStringLiteral("Enter Desk ID or import QR code to connect without typing")});

    // A nested card draws the box around the field and its two icon buttons, which is why the line
    // edit inside it goes without a frame.
    auto* inputBox = new Card(this);
    inputBox->setObjectName(QStringLiteral("targetBox"));
    inputBox->setBackground(palette::windowBackground);
    inputBox->setRadius(10);
    inputBox->contentLayout()->setContentsMargins(12, 6, 6, 6);
    auto* inputRow = new QHBoxLayout;
    inputRow->setContentsMargins(0, 0, 0, 0);
    inputRow->setSpacing(4);
    m_targetField->setObjectName(QStringLiteral("targetField"));
    m_targetField->setFrame(false);
    m_targetField->setFont(Fonts::ui(15));
    // The placeholder disappears once something is typed, so the same words are also set as the
    // accessible name, which stays.
    const QString hint = QStringLiteral("Enter Desk ID or IP address");
    m_targetField->setPlaceholderText(hint);
    m_targetField->setAccessibleName(hint);
    inputRow->addWidget(m_targetField, 1);
    m_importQrButton->setObjectName(QStringLiteral("importQrButton"));
    m_importQrButton->setIconColour(palette::accentCyan);
    inputRow->addWidget(m_importQrButton);
    m_favoriteButton->setObjectName(QStringLiteral("favoriteButton"));
    m_favoriteButton->setIconColour(palette::secondaryText);
    inputRow->addWidget(m_favoriteButton);
    inputBox->contentLayout()->addLayout(inputRow);
    column->addWidget(inputBox);

    auto* protocols = new QHBoxLayout;
    protocols->setSpacing(10);
    // The three buttons get the same stretch, so they share the row's width instead of leaving
    // spare space to one of them.
    protocols->addWidget(
        buildProtocolButton(protocol::AccessKind::RemoteDesktop, QStringLiteral("desktop_windows"),
                            QStringLiteral("Remote Desktop"), QStringLiteral("Windows/Mac")),
        1);
    protocols->addWidget(buildProtocolButton(protocol::AccessKind::SshTerminal, QStringLiteral("terminal"),
                                             QStringLiteral("SSH Terminal"), QStringLiteral("Linux/Unix")),
                         1);
    protocols->addWidget(
        buildProtocolButton(protocol::AccessKind::SftpFileTransfer, QStringLiteral("folder_shared"),
                            QStringLiteral("SFTP Files"), QStringLiteral("Transfer files")),
        1);
    column->addLayout(protocols);

    m_connectButton = new FilledButton(QStringLiteral("Connect"), QStringLiteral("near_me"),
                                       FilledButton::Size::Large, FilledButton::Variant::Gradient, this);
    m_connectButton->setObjectName(QStringLiteral("connectButton"));
    // Expanding lets the button span the card's width, while Fixed holds its height at the size
    // hint.
    m_connectButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    column->addWidget(m_connectButton);

    // textChanged fires for setText() as well as for typing, so a render() that writes the field
    // also emits targetChanged. The text then already equals the state, and the comparison in
    // render() stops the exchange from going round again.
    connect(m_targetField, &QLineEdit::textChanged, this, &ConnectCard::targetChanged);
    connect(m_targetField, &QLineEdit::returnPressed, this, &ConnectCard::connectClicked);
    connect(m_connectButton, &FilledButton::clicked, this, &ConnectCard::connectClicked);
    connect(m_favoriteButton, &IconButton::clicked, this, &ConnectCard::favoriteClicked);
    connect(m_importQrChip, &ChipButton::clicked, this, &ConnectCard::importQrClicked);
    connect(m_importQrButton, &IconButton::clicked, this, &ConnectCard::importQrClicked);
}

// The enum value serves as the array slot and as the suffix of the object name, so it must lie
// between 0 and 2; at() throws for anything else. The slot has to be filled here because render()
// looks the button up by the same index.
ProtocolButton* ConnectCard::buildProtocolButton(protocol::AccessKind type, const QString& iconName,
                                                 const QString& label, const QString& caption) {
    const auto index = static_cast<std::size_t>(type);
    auto* button = new ProtocolButton(iconName, label, caption, this);
    button->setObjectName(QStringLiteral("protocolButton%1").arg(index));
    m_protocolButtons.at(index) = button;
    // The type is captured by value because the lambda runs on later clicks, long after this call
    // has returned.
    connect(button, &ProtocolButton::clicked, this, [this, type] { emit protocolClicked(type); });
    return button;
}

void ConnectCard::render(const DesktopsSectionState& state) {
    // Only text set from outside is written back: rewriting what was just typed would move the cursor.
    if (m_targetField->text() != state.targetField) {
        m_targetField->setText(state.targetField);
    }
    // Each pass sets every button, so selecting a new protocol also clears the previous one. A
    // kind listed in kAccessKinds without a button built in the constructor would leave a null
    // pointer here.
    for (const protocol::AccessKind type : protocol::kAccessKinds) {
        m_protocolButtons.at(static_cast<std::size_t>(type))->setSelected(type == state.selectedProtocol);
    }
}

}  // namespace kelvor
