/*
 * Presents one Desk ID in two forms, as display text in a large label and as a QR payload in a
 * thumbnail, and forwards clicks on its controls as signals. setDeskId fills both forms from the
 * same argument, and the constructor ends with it, so the first ID takes the same path as later
 * ones. The constructor creates the main controls in its initialiser list, then names and connects
 * them, and only then arranges them in nested layouts. The thumbnail and the unattended access row
 * are buttons that paint themselves; the row's text is elided to the width left between its circle
 * and its chevron.
 */
#include "screens/sections/connect/own_id_card.h"

#include "screens/sections/connect/device_qr.h"
#include "services/protocol_text.h"
#include "theme/fonts.h"
#include "theme/palette.h"
#include "widgets/chip_button.h"
#include "widgets/divider.h"
#include "widgets/elided_label.h"
#include "widgets/flow_layout.h"
#include "widgets/icon.h"
#include "widgets/icon_button.h"
#include "widgets/pill.h"
#include "widgets/qr_view.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace kelvor {

namespace {

constexpr int kDeskIdPixelSize = 28;
constexpr int kDeskIdMinimumPixelSize = 12;
constexpr int kQrSide = 48;
constexpr int kQrTileMargin = 4;

}  // namespace

// This desk's card QR payload on a white tile; a click opens the device QR dialog.
class QrThumbnailTile : public PaintedButton {
public:
    // This class stays outside the unnamed namespace because the header forward-declares it for
    // the m_qrThumbnail member.
    explicit QrThumbnailTile(QWidget* parent) : PaintedButton(parent), m_tile(kQrSide, kQrTileMargin) {
        setObjectName(QStringLiteral("qrThumbnail"));
        // The size comes from the tile, which is built from the side and the margin, so a change
        // to those two constants carries over to the widget.
        setFixedSize(m_tile.size());
        const QString hint = QStringLiteral("Click to expand QR Code / Scan with Kelvor Mobile App");
        // The button has no text of its own, so the hint doubles as its accessible name.
        setToolTip(hint);
        setAccessibleName(hint);
    }

    const QrTile& tile() const { return m_tile; }
    void setPayload(const QString& payload) {
        // Repaints only when the tile's setPayload returns true; otherwise the call leaves the
        // widget as it is.
        if (m_tile.setPayload(payload)) {
            update();
        }
    }

protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter(this);
        m_tile.paint(painter);
        if (showsFocusRing()) {
            // Switched on after the tile has been painted, so the tile gets the painter with its
            // default hints and only the ring asks for smooth edges here.
            painter.setRenderHint(QPainter::Antialiasing);
            paintFocusRing(painter, rect(), 6, palette::primaryBlue);
        }
    }

private:
    QrTile m_tile;
};

namespace {

// Settings icon in a small circle, title over caption, chevron at the right; the whole row is
// one button.
class UnattendedAccessRow : public PaintedButton {
public:
    explicit UnattendedAccessRow(QWidget* parent) : PaintedButton(parent) {
        setObjectName(QStringLiteral("unattendedAccessRow"));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setText(QStringLiteral("Unattended Access"));
        setAccessibleDescription(caption());
    }

    QSize sizeHint() const override { return {240, kHeight}; }
    // Comes to 36 + 2 * 22 = 80 pixels, enough for the circle and the chevron. In paintEvent that
    // leaves 80 - 48 - 22 - 8 = 2 pixels for the text, so the row can shrink until practically no
    // text is shown.
    QSize minimumSizeHint() const override { return {kCircle + 2 * kChevron, kHeight}; }

protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // At rest the row has no ground and the card shows through. Pressed is the stronger tint,
        // and it wins when the pointer is also over the row.
        if (hovered() || isDown()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(palette::withOpacity(palette::white, isDown() ? 0.08 : 0.04));
            painter.drawRoundedRect(QRectF(rect()), 8, 8);
        }
        const QRectF circle(0, (height() - kCircle) / 2.0, kCircle, kCircle);
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette::withOpacity(palette::accentCyan, 0.12));
        painter.drawEllipse(circle);
        Icon::paint(painter, circle, QStringLiteral("settings"), palette::accentCyan, 18);

        const double textLeft = kCircle + 12;
        // At width 240 the text starts at 36 + 12 = 48 and gets 240 - 48 - 22 - 8 = 162 pixels.
        // The clamp keeps a very narrow row from passing a negative width to elidedText.
        const int textWidth = std::max(0, width() - static_cast<int>(textLeft) - kChevron - 8);
        const QFont title = Fonts::ui(14, QFont::DemiBold);
        const QFont small = Fonts::ui(12);
        const QFontMetrics titleMetrics(title);
        const QFontMetrics smallMetrics(small);
        // Centres the two lines as one block. With line heights of 17 and 15 in a row of 48, top
        // is (48 - 32) / 2 = 8 and the caption starts at 25.
        const double top = (height() - titleMetrics.height() - smallMetrics.height()) / 2.0;
        painter.setFont(title);
        painter.setPen(palette::white);
        painter.drawText(QRectF(textLeft, top, textWidth, titleMetrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         titleMetrics.elidedText(text(), Qt::ElideRight, textWidth));
        painter.setFont(small);
        painter.setPen(palette::mutedText);
        painter.drawText(QRectF(textLeft, top + titleMetrics.height(), textWidth, smallMetrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         smallMetrics.elidedText(caption(), Qt::ElideRight, textWidth));

        Icon::paint(painter, QRectF(width() - kChevron, 0, kChevron, height()),
                    QStringLiteral("chevron_right"), palette::secondaryText, kChevron);
        if (showsFocusRing()) {
            paintFocusRing(painter, rect(), 8);
        }
    }

private:
    static constexpr int kHeight = 48;
    static constexpr int kCircle = 36;
    static constexpr int kChevron = 22;

    static QString caption() { return QStringLiteral("Set a permanent password and configure access"); }
};

// Sets only colour and icon; the other fields keep the defaults of PillLook, and linkLook builds
// on this result.
PillLook chipLook(const QColor& colour, const QString& iconName) {
    PillLook look;
    look.textColour = colour;
    look.iconName = iconName;
    return look;
}

// A chip without a ground: reads as a link.
PillLook linkLook() {
    PillLook look = chipLook(palette::accentCyan, QStringLiteral("qr_code"));
    look.background = Qt::transparent;
    look.pixelSize = 13;
    return look;
}

PillLook readinessLook() {
    PillLook look;
    look.textColour = palette::onlineGreen;
    look.dotColour = palette::onlineGreen;
    return look;
}

}  // namespace

// Members are initialised in the order the header declares them, whatever the order written here,
// so a different Tab order has to be made in the header. The ID label starts empty and gets its
// text from setDeskId at the end.
OwnIdCard::OwnIdCard(const QString& deskId, QWidget* parent)
    : Card(parent)
    , m_viewQrLink(new ChipButton(QStringLiteral("View QR"), linkLook(), this))
    , m_deskIdLabel(new ElidedLabel(QString(), this))
    , m_copyButton(new IconButton(QStringLiteral("content_copy"), QStringLiteral("Copy ID"), this))
    , m_qrThumbnail(new QrThumbnailTile(this))
    , m_downloadQrChip(new ChipButton(QStringLiteral("Download QR"),
                                      chipLook(palette::accentCyan, QStringLiteral("download")), this))
    , m_shareChip(new ChipButton(QStringLiteral("Share"),
                                 chipLook(palette::secondaryText, QStringLiteral("share")), this))
    , m_unattendedAccessRow(new UnattendedAccessRow(this)) {
    setObjectName(QStringLiteral("ownIdCard"));
    m_viewQrLink->setObjectName(QStringLiteral("viewQrLink"));
    m_downloadQrChip->setObjectName(QStringLiteral("downloadQrChip"));
    m_shareChip->setObjectName(QStringLiteral("shareChip"));
    m_deskIdLabel->setObjectName(QStringLiteral("deskIdLabel"));
    m_deskIdLabel->setFont(Fonts::monospace(kDeskIdPixelSize, QFont::Bold));
    m_deskIdLabel->setMinimumPixelSize(kDeskIdMinimumPixelSize);
    m_deskIdLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_deskIdLabel->setTextColour(palette::accentCyan);
    m_copyButton->setObjectName(QStringLiteral("copyIdButton"));
    m_copyButton->setIconColour(palette::accentCyan);
    // Signals are connected straight to signals, with no slot between. The link and the thumbnail
    // both lead to viewQrClicked, so a receiver cannot tell which one was used.
    connect(m_copyButton, &IconButton::clicked, this, &OwnIdCard::copyIdClicked);
    connect(m_viewQrLink, &ChipButton::clicked, this, &OwnIdCard::viewQrClicked);
    connect(m_qrThumbnail, &QrThumbnailTile::clicked, this, &OwnIdCard::viewQrClicked);
    connect(m_downloadQrChip, &ChipButton::clicked, this, &OwnIdCard::downloadQrClicked);
    connect(m_shareChip, &ChipButton::clicked, this, &OwnIdCard::shareClicked);
    // The row is held as a PaintedButton because its own class is in the unnamed namespace, where
    // the header cannot name it.
    connect(m_unattendedAccessRow, &PaintedButton::clicked, this, &OwnIdCard::unattendedAccessClicked);

    QVBoxLayout* column = contentLayout();

    addCardHeading(column,
                   {.title = QStringLiteral("Your Kelvor Atrium ID"),
                    .action = m_viewQrLink,
                    .caption = QStringLiteral("Share ID or QR code to allow remote access to this device")});

    auto* idRow = new QHBoxLayout;
    idRow->setSpacing(12);
    // A card inside the card gives the ID its own ground and corner radius. The label takes the
    // spare width in it, which pushes the copy button to the right edge.
    auto* idBox = new Card(this);
    idBox->setObjectName(QStringLiteral("deskIdBox"));
    idBox->setBackground(palette::windowBackground);
    idBox->setRadius(10);
    auto* idBoxRow = new QHBoxLayout;
    idBoxRow->setContentsMargins(0, 0, 0, 0);
    idBoxRow->addWidget(m_deskIdLabel, 1);
    idBoxRow->addWidget(m_copyButton);
    idBox->contentLayout()->setContentsMargins(16, 8, 8, 8);
    idBox->contentLayout()->addLayout(idBoxRow);
    // The box stretches and the thumbnail does not, so a wider card gives its extra width to the
    // ID.
    idRow->addWidget(idBox, 1, Qt::AlignVCenter);
    idRow->addWidget(m_qrThumbnail, 0, Qt::AlignVCenter);
    column->addLayout(idRow);

    // Created without a parent; addLayout below makes it part of the column, which then owns it.
    auto* chips = new FlowLayout(nullptr, 8, 8);
    auto* readiness = new Pill(QStringLiteral("Ready for connections"), readinessLook(), this);
    readiness->setObjectName(QStringLiteral("readinessBadge"));
    chips->addWidget(readiness);
    chips->addWidget(m_downloadQrChip);
    chips->addWidget(m_shareChip);
    column->addLayout(chips);

    column->addWidget(makeDivider(this));
    column->addWidget(m_unattendedAccessRow);
    // Needs the label and the thumbnail to exist, and comes after the label's font and minimum
    // size are set.
    setDeskId(deskId);
}

// The label gets the display form and the QR payload the compact form. Both are derived here from
// one argument, so a new ID cannot update one and leave the other behind.
void OwnIdCard::setDeskId(const QString& deskId) {
    m_deskIdLabel->setText(displayDeskId(deskId));
    m_qrThumbnail->setPayload(device_qr::cardPayload(compactDeskId(deskId)));
}

}  // namespace kelvor
