#pragma once

#include "widgets/dialog_panel.h"

namespace kelvor {

class QrView;

// "Device QR Code": this desk's dialog QR payload as a symbol, its Desk ID as labels show it, and
// "Share" and "Download", which close the dialog before they report.
class QrShareDialog : public DialogPanel {
    Q_OBJECT

public:
    static constexpr int kSymbolSide = 130;
    static constexpr int kSymbolMargin = 12;

    explicit QrShareDialog(const QString& deskId, QWidget* parent = nullptr);

    const QrView* symbolView() const { return m_symbol; }

signals:
    void shareClicked();
    void downloadClicked();

private:
    QrView* m_symbol;
};

}  // namespace kelvor
