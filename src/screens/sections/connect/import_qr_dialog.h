#pragma once

#include "screens/sections/connect/qr_import.h"
#include "widgets/dialog_panel.h"

namespace kelvor {

// "Import QR Code": the image tile and the recent presets. A choice closes the dialog and then
// reports what to put into the target field; the dialog never connects and has no state.
class ImportQrDialog : public DialogPanel {
    Q_OBJECT

public:
    explicit ImportQrDialog(QWidget* parent = nullptr);

signals:
    void imported(const kelvor::QrImport& import);

private:
    void choose(const QrImport& import);
};

}  // namespace kelvor
