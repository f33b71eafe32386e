#pragma once

#include "widgets/painted_button.h"
#include "widgets/pill_look.h"

namespace kelvor {

// A clickable pill: the "Import QR" and "Download QR" chips, filter chips, quick-command pills.
// When checkable, the checked look is used while checked (a selected filter chip).
class ChipButton : public PaintedButton {
    Q_OBJECT

public:
    explicit ChipButton(const QString& text, const PillLook& look = {}, QWidget* parent = nullptr);

    const PillLook& look() const { return m_look; }
    void setLook(const PillLook& look);
    void setCheckedLook(const PillLook& look);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const PillLook& currentLook() const;

    PillLook m_look;
    PillLook m_checkedLook;
};

}  // namespace kelvor
