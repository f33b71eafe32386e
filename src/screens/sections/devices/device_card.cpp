/*
 * Builds the whole card once, in the constructor, from a single device: a top row, a stretch, the
 * unattended strip and a row of buttons, stacked in the layout that the Card base provides. The
 * device is read only during that build and no reference to it is kept, so showing changed data
 * takes a new card. Clicks leave through one signal that carries the kind of access.
 */
#include "screens/sections/devices/device_card.h"

#include "screens/sections/devices/device_filter.h"
#include "theme/fonts.h"
#include "theme/palette.h"
#include "widgets/elided_label.h"
#include "widgets/filled_button.h"
#include "widgets/icon.h"
#include "widgets/pill.h"
#include "widgets/text_label.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace kelvor {

// Each child widget is created with this card or a widget inside it as parent, so Qt deletes them
// together with the card.
DeviceCard::DeviceCard(const ManagedDevice& device, QWidget* parent) : Card(parent) {
    setObjectName(QStringLiteral("deviceCard"));
    setFixedHeight(kHeight);
    // The grid's columns share the width equally, whatever each card's texts would ask for.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // The Ignored policy above discards the size hint, so this minimum is what stops the layout
    // from squeezing the buttons.
    setMinimumWidth(kMinimumWidth);
    QVBoxLayout* column = contentLayout();
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    column->addWidget(buildTopRow(device));
    // Takes the spare height of the fixed 180 pixels, which keeps the strip and the buttons at the
    // bottom edge.
    column->addStretch(1);
    column->addWidget(buildUnattendedStrip());

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    addAccessButton(buttons, protocol::AccessKind::RemoteDesktop, QStringLiteral("Remote Desk"),
                    QStringLiteral("desktop_windows"), QStringLiteral("remoteDeskButton"));
    addAccessButton(buttons, protocol::AccessKind::SshTerminal, QStringLiteral("SSH"),
                    QStringLiteral("terminal"), QStringLiteral("sshButton"));
    addAccessButton(buttons, protocol::AccessKind::SftpFileTransfer, QStringLiteral("Files"),
                    QStringLiteral("folder_shared"), QStringLiteral("filesButton"));
    column->addLayout(buttons);
}

// Only the texts have a stretch factor, so they get the width that the icon and the badge leave,
// and a long name gives way before the badge does.
QWidget* DeviceCard::buildTopRow(const ManagedDevice& device) {
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    // The test is on the whole osType: "Windows" gets the window icon, while "Windows 11" would
    // get the computer icon.
    const bool windows = isWindowsDevice(device);
    auto* icon = new Icon(windows ? QStringLiteral("window") : QStringLiteral("computer"), 28,
                          windows ? palette::windowsDeviceIcon : palette::otherDeviceIcon, row);
    icon->setObjectName(QStringLiteral("deviceIcon"));
    layout->addWidget(icon, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto* name = makeElidedLabel(device.name(), Fonts::ui(15, QFont::Bold), palette::white,
                                 QStringLiteral("deviceName"), row);
    texts->addWidget(name);
    auto* details = makeElidedLabel(deviceDetailLine(device), Fonts::monospace(11), palette::mutedText,
                                    QStringLiteral("deviceDetails"), row);
    texts->addWidget(details);
    layout->addLayout(texts, 1);

    PillLook onlineLook;
    onlineLook.textColour = palette::onlineGreen;
    onlineLook.dotColour = palette::onlineGreen;
    onlineLook.pixelSize = 11;
    auto* online = new Pill(QStringLiteral("Online"), onlineLook, row);
    online->setObjectName(QStringLiteral("onlineBadge"));
    layout->addWidget(online, 0, Qt::AlignTop);
    return row;
}

// Takes no device, so the strip reads the same on every card.
QWidget* DeviceCard::buildUnattendedStrip() {
    auto* strip = new Card(this);
    strip->setObjectName(QStringLiteral("unattendedStrip"));
    strip->setBackground(palette::windowBackground);
    strip->setBorderColour(QColor());
    strip->setRadius(8.0);
    strip->contentLayout()->setContentsMargins(10, 6, 10, 6);
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    row->addWidget(new Icon(QStringLiteral("verified_user"), 14, palette::onlineGreen, strip));
    // The stretch of 1 pushes the cipher text to the right edge.
    row->addWidget(makeTextLabel(QStringLiteral("Unattended Access: Enabled"), Fonts::ui(12),
                                 palette::secondaryText, strip),
                   1);
    row->addWidget(makeTextLabel(QStringLiteral("AES-256"), Fonts::monospace(11, QFont::Medium),
                                 palette::accentCyan, strip));
    strip->contentLayout()->addLayout(row);
    return strip;
}

// Remote Desktop is the one filled button; the other two are outlined, and SSH alone also has its
// text recoloured.
void DeviceCard::addAccessButton(QLayout* row, protocol::AccessKind type, const QString& label,
                                 const QString& iconName, const QString& objectName) {
    const bool remoteDesk = type == protocol::AccessKind::RemoteDesktop;
    auto* button =
        new FilledButton(label, iconName, FilledButton::Size::Small,
                         remoteDesk ? FilledButton::Variant::Primary : FilledButton::Variant::Outlined, this);
    if (remoteDesk) {
        // Takes the width the other two leave.
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else if (type == protocol::AccessKind::SshTerminal) {
        button->setTextColour(palette::accentCyan);
    }
    button->setObjectName(objectName);
    row->addWidget(button);
    // The kind is captured by value because the parameter is gone by the time of a click.
    connect(button, &FilledButton::clicked, this, [this, type] { emit accessRequested(type); });
}

}  // namespace kelvor
