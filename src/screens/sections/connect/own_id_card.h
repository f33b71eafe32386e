#pragma once

#include "widgets/card.h"

namespace kelvor {

class ChipButton;
class ElidedLabel;
class IconButton;
class PaintedButton;
class QrThumbnailTile;

// "Your Kelvor Atrium ID": this desk's formatted Desk ID with its copy button and QR thumbnail,
// the readiness badge and sharing chips, and the unattended access row. Shows; the screen acts.
class OwnIdCard : public Card {
    Q_OBJECT

public:
    explicit OwnIdCard(const QString& deskId, QWidget* parent = nullptr);

    void setDeskId(const QString& deskId);

signals:
    void copyIdClicked();
    // "View QR" or the thumbnail.
    void viewQrClicked();
    void downloadQrClicked();
    void shareClicked();
    void unattendedAccessClicked();

private:
    // Declared in reading order: creation order is the Tab order.
    ChipButton* m_viewQrLink;
    ElidedLabel* m_deskIdLabel;
    IconButton* m_copyButton;
    QrThumbnailTile* m_qrThumbnail;
    ChipButton* m_downloadQrChip;
    ChipButton* m_shareChip;
    PaintedButton* m_unattendedAccessRow;
};

}  // namespace kelvor
