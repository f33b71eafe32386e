#pragma once

#include "theme/palette.h"

#include <QColor>
#include <QProgressBar>

namespace kelvor {

// A thin progress bar with rounded ends: a dim track filled to a fraction in one colour. Still a
// QProgressBar, so screen readers hear a progress bar and its percentage.
class ProgressLine : public QProgressBar {
    Q_OBJECT

public:
    static constexpr int kHeight = 4;

    explicit ProgressLine(QWidget* parent = nullptr);

    // 0.0 to 1.0; values outside are clamped.
    void setFraction(double fraction);
    double fraction() const;
    QColor fillColour() const { return m_fill; }
    void setFillColour(const QColor& colour);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_fill = palette::primaryBlue;
};

}  // namespace kelvor
