#pragma once

#include "widgets/painted_button.h"

namespace kelvor {

class Spinner;

// A filled primary-blue button with white text and a leading icon that a small white spinner
// replaces while the button is busy. Busy does not disable it; the owner decides that.
class BusyButton : public PaintedButton {
    Q_OBJECT

public:
    BusyButton(const QString& text, const QString& iconName, QWidget* parent = nullptr);

    // Text and busy look change together, so the spinner is placed for the text it goes with.
    void setLabel(const QString& text, bool busy);
    bool isBusy() const { return m_busy; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Left edge of the icon-and-text block, which is centred as a whole.
    double contentLeft() const;
    void placeSpinner();

    QString m_iconName;
    bool m_busy = false;
    Spinner* m_spinner;
};

}  // namespace kelvor
