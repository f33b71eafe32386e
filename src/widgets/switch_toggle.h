#pragma once

#include "widgets/painted_button.h"

#include <QColor>

class QVariantAnimation;

namespace kelvor {

// An on/off switch: a rounded track with a sliding knob, in the on-colour while checked. A
// checkable button, so Space, Enter and a click toggle it and screen readers hear a check box
// with its state. Give it an accessible name: it shows no text of its own.
class SwitchToggle : public PaintedButton {
    Q_OBJECT

public:
    explicit SwitchToggle(QWidget* parent = nullptr);

    QColor onColour() const { return m_onColour; }
    void setOnColour(const QColor& colour);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void checkStateSet() override;
    void nextCheckState() override;
    void paintEvent(QPaintEvent* event) override;

private:
    void slideKnob();

    QColor m_onColour = palette::accentCyan;
    // 0 = off end of the track, 1 = on end; between the two while sliding.
    double m_knobPosition = 0.0;
    QVariantAnimation* m_slide;
};

}  // namespace kelvor
