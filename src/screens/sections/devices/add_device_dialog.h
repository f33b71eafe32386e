#pragma once

#include <QWidget>

namespace kelvor {

// How to pair a further device by QR code: instructions only, nothing is scanned or added. A
// click outside it, Esc or its Close button closes it.
class AddDeviceDialog : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 480;

    explicit AddDeviceDialog(QWidget* parent = nullptr);

    // Opens it over the window of `anchor`.
    static AddDeviceDialog* open(QWidget* anchor);

private:
    QWidget* buildSteps();
};

}  // namespace kelvor
