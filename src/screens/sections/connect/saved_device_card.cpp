/*
 * Builds the card of one saved device from top to bottom: a title row, the status, the address
 * with its tags, and three buttons that each ask for a different kind of access. The device is
 * read only in the constructor, which copies what later clicks need, so changed device data calls
 * for a new card. Only the favourite star changes afterwards, and its own hidden flag is the sole
 * record of that state. Clicks leave the card as connectClicked, with target and access kind, or
 * as moreClicked, with the device name.
 */
#include "screens/sections/connect/saved_device_card.h"

#include "screens/sections/connect/saved_devices.h"
#include "theme/fonts.h"
#include "theme/palette.h"
#include "widgets/elided_label.h"
#include "widgets/filled_button.h"
#include "widgets/flow_layout.h"
#include "widgets/icon.h"
#include "widgets/icon_button.h"
#include "widgets/pill.h"
#include "widgets/text_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace kelvor {

namespace {

PillLook statusLook() {
    PillLook look;
    look.textColour = palette::onlineGreen;
    look.dotColour = palette::onlineGreen;
    // Without a ground the status reads as plain text with a dot, unlike the filled tags below it.
    look.background = Qt::transparent;
    look.pixelSize = 13;
    look.weight = QFont::Medium;
    return look;
}

PillLook tagLook() {
    PillLook look;
    look.textColour = palette::secondaryText;
    look.background = palette::border;
    look.pixelSize = 11;
    look.weight = QFont::Medium;
    look.radius = 6;
    return look;
}

}  // namespace

SavedDeviceCard::SavedDeviceCard(const SavedDevice& device, QWidget* parent)
    : Card(parent), m_name(device.name) {
    setObjectName(QStringLiteral("deviceCard-") + device.name);
    setAccessibleName(device.name);
    // Any width: the grid gives every card an equal share of its row.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QVBoxLayout* column = contentLayout();
    column->setContentsMargins(16, 14, 12, 16);
    column->setSpacing(10);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    titleRow->addWidget(new Icon(device.icon, 24, device.iconColor, this));
    auto* name = new ElidedLabel(device.name, this);
    name->setObjectName(QStringLiteral("deviceName"));
    name->setFont(Fonts::ui(15, QFont::Bold));
    // The name gets no stretch and the spacer after the star takes the spare width, so the star
    // stays right beside the name and the options button at the far edge.
    titleRow->addWidget(name, 0);
    m_star = new Icon(QStringLiteral("star"), 16, palette::amber, this);
    // Hidden explicitly, because Qt would otherwise show the star along with the card. A new card
    // is thus no favourite until setFavorite says so.
    m_star->hide();
    m_star->setObjectName(QStringLiteral("favoriteStar"));
    m_star->setAccessibleName(QStringLiteral("Favorite"));
    titleRow->addWidget(m_star);
    titleRow->addStretch(1);
    auto* more = new IconButton(QStringLiteral("more_vert"), QStringLiteral("Device options"), this);
    more->setObjectName(QStringLiteral("deviceMoreButton"));
    more->setIconColour(palette::secondaryText);
    titleRow->addWidget(more);
    column->addLayout(titleRow);

    auto* status = new Pill(device.statusText, statusLook(), this);
    status->setObjectName(QStringLiteral("deviceStatus"));
    column->addWidget(status, 0, Qt::AlignLeft);

    auto* details = new FlowLayout(nullptr, 8, 6);
    // A device without an address gets no label at all, so the tags move up to the start of the
    // line.
    if (!device.ip.isEmpty()) {
        auto* ip = makeTextLabel(device.ip, Fonts::monospace(12), palette::secondaryText, this);
        ip->setObjectName(QStringLiteral("deviceIp"));
        // As tall as the chips beside it, so the three texts share a centre line.
        ip->setMinimumHeight(tagLook().sizeFor(device.ip).height());
        ip->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        details->addWidget(ip);
    }
    for (const QString& tag : {device.tag1, device.tag2}) {
        details->addWidget(new Pill(tag, tagLook(), this));
    }
    column->addLayout(details);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    auto* connectButton = new FilledButton(QStringLiteral("Connect"), QStringLiteral("desktop_windows"),
                                           FilledButton::Size::Small, this);
    connectButton->setObjectName(QStringLiteral("deviceConnectButton"));
    auto* ssh = new FilledButton(QStringLiteral(">_ SSH"), {}, FilledButton::Size::Small,
                                 FilledButton::Variant::Outlined, this);
    ssh->setObjectName(QStringLiteral("deviceSshButton"));
    ssh->setTextColour(palette::accentCyan);
    auto* files = new FilledButton(QStringLiteral("Files"), QStringLiteral("insert_drive_file"),
                                   FilledButton::Size::Small, FilledButton::Variant::Outlined, this);
    files->setObjectName(QStringLiteral("deviceFilesButton"));
    files->setTextColour(palette::white);
    // One table drives the loop below, so each button's access kind decides both its share of the
    // row and the target it reports.
    const std::pair<FilledButton*, protocol::AccessKind> actions[] = {
        {connectButton, protocol::AccessKind::RemoteDesktop},
        {ssh, protocol::AccessKind::SshTerminal},
        {files, protocol::AccessKind::SftpFileTransfer}};
    for (const auto& [button, type] : actions) {
        // Shares of 5 : 4 : 4 whatever the labels measure.
        button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        // In a row of 276 pixels the two gaps take 16, which leaves 260 for 13 shares of 20: 100
        // for Connect and 80 for each of the others.
        buttons->addWidget(button, type == protocol::AccessKind::RemoteDesktop ? 5 : 4);
        // The target is worked out once, while the card is built, and stored in the handler. The
        // device is only a reference and may be gone by the time of a click.
        connect(button, &FilledButton::clicked, this, [this, target = savedDeviceTarget(device, type), type] {
            emit connectClicked(target, type);
        });
    }
    column->addLayout(buttons);

    // Uses the stored name for the same reason: the handler must not reach back to the
    // constructor's argument.
    connect(more, &IconButton::clicked, this, [this] { emit moreClicked(m_name); });
}

void SavedDeviceCard::setFavorite(bool isFavorite) {
    m_star->setVisible(isFavorite);
}

// Asks for the star's own flag. isVisible would also be false while the card or one of its parents
// is not shown, and would then report a favourite as none.
bool SavedDeviceCard::isFavorite() const {
    return !m_star->isHidden();
}

}  // namespace kelvor
