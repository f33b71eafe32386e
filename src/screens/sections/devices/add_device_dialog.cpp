/*
 * Builds a fixed-width panel with three pairing instructions and a Close button, and shows it
 * through the modal host. The content is static: nothing is entered, stored or reported. Callers
 * use open(), which creates the dialog, passes it to the host and gives it focus; Close goes back
 * through the host to end it.
 */
#include "screens/sections/devices/add_device_dialog.h"

#include "theme/fonts.h"
#include "theme/palette.h"
#include "widgets/card.h"
#include "widgets/filled_button.h"
#include "widgets/icon.h"
#include "widgets/modal_host.h"
#include "widgets/text_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace kelvor {

AddDeviceDialog::AddDeviceDialog(QWidget* parent) : QWidget(parent) {
    const QString title = QStringLiteral("Add Device via QR Pairing");
    setObjectName(QStringLiteral("addDeviceDialog"));
    setAccessibleName(title);
    // Lets the dialog itself take focus by Tab or click, not just its button.
    setFocusPolicy(Qt::StrongFocus);
    setFixedWidth(kWidth);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* panel = new Card(this);
    panel->setRadius(16.0);
    outer->addWidget(panel);
    QVBoxLayout* content = panel->contentLayout();
    content->setContentsMargins(24, 24, 24, 16);
    content->setSpacing(14);

    auto* heading = new QHBoxLayout;
    heading->setSpacing(10);
    heading->addWidget(new Icon(QStringLiteral("qr_code_scanner"), 24, palette::accentCyan, panel));
    // The title takes the remaining width, which keeps the icon at the left edge.
    heading->addWidget(makeTextLabel(title, Fonts::ui(18, QFont::Bold), palette::white, panel), 1);
    content->addLayout(heading);

    auto* lead = makeTextLabel(QStringLiteral("To add a new computer or server into your Kelvor account:"),
                               Fonts::ui(14), palette::secondaryText, panel);
    // The dialog's width is fixed, so longer text has to grow downwards.
    lead->setWordWrap(true);
    content->addWidget(lead);
    content->addWidget(buildSteps());

    auto* close = new FilledButton(QStringLiteral("Close"), QString(), FilledButton::Size::Small,
                                   FilledButton::Variant::Text, panel);
    close->setObjectName(QStringLiteral("addDeviceCloseButton"));
    close->setTextColour(palette::accentCyan);
    auto* actions = new QHBoxLayout;
    // The stretch takes the free space and pushes Close to the right.
    actions->addStretch(1);
    actions->addWidget(close);
    content->addLayout(actions);
    // The host is reached through a static call with the dialog itself, so no pointer to the host
    // is kept.
    connect(close, &FilledButton::clicked, this, [this] { ModalHost::closePanel(this); });
}

QWidget* AddDeviceDialog::buildSteps() {
    auto* box = new Card(this);
    box->setObjectName(QStringLiteral("pairingSteps"));
    box->setBackground(palette::windowBackground);
    box->setRadius(10.0);
    QVBoxLayout* rows = box->contentLayout();
    rows->setContentsMargins(16, 14, 16, 14);
    rows->setSpacing(10);
    // Gives the steps the same size, wrapping and parent; only text, weight and colour vary.
    const auto addStep = [box, rows](const QString& text, QFont::Weight weight, const QColor& colour) {
        QLabel* step = makeTextLabel(text, Fonts::ui(13, weight), colour, box);
        step->setWordWrap(true);
        rows->addWidget(step);
    };
    addStep(QStringLiteral("1. Install Kelvor Atrium on the new machine"), QFont::Normal, palette::white);
    addStep(QStringLiteral("2. Open the app to view its unique 9-digit Desk ID & QR Code"), QFont::Normal,
            palette::white);
    // The last step stands out by its heavier weight and accent colour. The two adjacent literals
    // join into one sentence.
    addStep(QStringLiteral("3. Scan its screen using your Kelvor Mobile App or click \"Import QR Code\" in "
                           "Connect tab"),
            QFont::DemiBold, palette::accentCyan);
    return box;
}

AddDeviceDialog* AddDeviceDialog::open(QWidget* anchor) {
    // Made without a parent, then handed to the host found from the anchor widget.
    auto* dialog = new AddDeviceDialog;
    ModalHost::forWidget(anchor)->open(dialog, true);
    // Focus is set after the host has the dialog; before that it is a separate top-level widget,
    // not part of the anchor's window.
    dialog->setFocus(Qt::OtherFocusReason);
    // The returned pointer lets the caller reach the open dialog.
    return dialog;
}

}  // namespace kelvor
