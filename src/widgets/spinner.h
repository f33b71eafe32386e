#pragma once

#include "theme/palette.h"

#include <QColor>
#include <QWidget>

class QVariantAnimation;

namespace kelvor {

// A turning arc that says "waiting". It turns only while visible, so a hidden spinner costs no
// CPU; with animations switched off (factor zero) it shows a still arc.
class Spinner : public QWidget {
    Q_OBJECT

public:
    explicit Spinner(const QColor& colour = palette::accentCyan, int diameter = 32,
                     QWidget* parent = nullptr);

    QColor colour() const { return m_colour; }
    void setColour(const QColor& colour);
    void setDiameter(int diameter);
    void setLineWidth(double lineWidth);
    bool isSpinning() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QColor m_colour;
    int m_diameter;
    double m_lineWidth;
    double m_angle = 0.0;
    QVariantAnimation* m_animation;
};

}  // namespace kelvor
