/*
 * Shows one Desk ID as a QR symbol and as text, with a hint below and two buttons in the panel's
 * action row. Both forms come from the constructor's argument and there is no setter, so another
 * ID needs another dialog. The buttons do no sharing or saving themselves: they close the panel
 * and emit a signal for the owner to act on.
 */
#include "screens/sections/connect/qr_share_dialog.h"

#include "screens/sections/connect/device_qr.h"
#include "services/protocol_text.h"
#include "theme/fonts.h"
#include "widgets/filled_button.h"
#include "widgets/qr_view.h"
#include "widgets/text_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace kelvor {

namespace {

constexpr QSize kMaximumSize{380, 520};

// Returns a bar without a parent; the caller has to add it to a layout, which then gives it one.
QWidget* buildIdBar(const QString& deskId) {
    auto* bar = new Card;
    bar->setObjectName(QStringLiteral("qrDeskIdBar"));
    bar->setBackground(palette::windowBackground);
    bar->setRadius(10.0);
    bar->contentLayout()->setContentsMargins(14, 10, 14, 10);
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    // This stretch and its twin after the ID share the spare width equally, which keeps the
    // caption and the ID together in the middle.
    row->addStretch(1);
    row->addWidget(makeTextLabel(QStringLiteral("Kelvor ID: "), Fonts::ui(13), palette::secondaryText));
    QLabel* id =
        makeTextLabel(displayDeskId(deskId), Fonts::monospace(17, QFont::Black), palette::accentCyan);
    id->setObjectName(QStringLiteral("qrDialogDeskId"));
    row->addWidget(id);
    row->addStretch(1);
    bar->contentLayout()->addLayout(row);
    return bar;
}

}  // namespace

QrShareDialog::QrShareDialog(const QString& deskId, QWidget* parent)
    : DialogPanel({.title = QStringLiteral("Device QR Code"),
                   .iconName = QStringLiteral("qr_code_2"),
                   .caption = QStringLiteral("Scan with Kelvor Mobile App")},
                  kMaximumSize, parent)
    , m_symbol(new QrView(kSymbolSide, kSymbolMargin)) {
    setObjectName(QStringLiteral("qrShareDialog"));
    m_symbol->setObjectName(QStringLiteral("qrDialogSymbol"));
    // The payload is built from the compact ID, while the bar below shows the display form. It
    // comes from dialogPayload, not from the cardPayload used for the card's thumbnail, so a
    // change to one does not reach the other.
    m_symbol->setPayload(device_qr::dialogPayload(compactDeskId(deskId)));

    QVBoxLayout* body = bodyLayout();
    body->addWidget(m_symbol, 0, Qt::AlignHCenter);
    body->addWidget(buildIdBar(deskId));
    QWidget* hint =
        makeNoteBox(QStringLiteral("smartphone"),
                    QStringLiteral("Mobile scan auto-pairs this desktop to your account without typing."));
    hint->setObjectName(QStringLiteral("qrHintBox"));
    body->addWidget(hint);

    auto* share = new FilledButton(QStringLiteral("Share"), QStringLiteral("share"),
                                   FilledButton::Size::Small, FilledButton::Variant::Outlined);
    share->setObjectName(QStringLiteral("qrDialogShareButton"));
    auto* download =
        new FilledButton(QStringLiteral("Download"), QStringLiteral("download"), FilledButton::Size::Small);
    download->setObjectName(QStringLiteral("qrDialogDownloadButton"));
    actionsLayout()->addWidget(share);
    actionsLayout()->addWidget(download);

    // Closing first means that whatever the receiver opens or shows comes after this panel's
    // closeDialog. Both handlers still use the dialog afterwards, so it has to stay alive until
    // the emit returns.
    connect(share, &FilledButton::clicked, this, [this] {
        closeDialog();
        emit shareClicked();
    });
    connect(download, &FilledButton::clicked, this, [this] {
        closeDialog();
        emit downloadClicked();
    });
}

}  // namespace kelvor
