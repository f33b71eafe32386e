/*
 * Keeps progress in QProgressBar's own integer value, out of 1000 steps, and paints the bar from
 * it. setFraction writes the step; fraction and paintEvent read it back, so there is no second
 * copy to keep in line.
 */
#include "widgets/progress_line.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kelvor {

namespace {
// Fine enough that 0.65 and 0.85 land exactly on a step.
constexpr int kSteps = 1000;
}  // namespace

ProgressLine::ProgressLine(QWidget* parent) : QProgressBar(parent) {
    setObjectName(QStringLiteral("progressLine"));
    setRange(0, kSteps);
    setTextVisible(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ProgressLine::setFraction(double fraction) {
    // Rounded, not cut: 0.1239 gives 123.9 and is stored as step 124, so fraction() returns 0.124.
    setValue(static_cast<int>(std::lround(std::clamp(fraction, 0.0, 1.0) * kSteps)));
}

double ProgressLine::fraction() const {
    return static_cast<double>(value()) / kSteps;
}

void ProgressLine::setFillColour(const QColor& colour) {
    m_fill = colour;
    update();
}

QSize ProgressLine::sizeHint() const {
    return {80, kHeight};
}

QSize ProgressLine::minimumSizeHint() const {
    return {kHeight, kHeight};
}

void ProgressLine::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF track(0, (height() - kHeight) / 2.0, width(), kHeight);
    const double radius = kHeight / 2.0;
    painter.setBrush(palette::border);
    painter.drawRoundedRect(track, radius, radius);
    if (value() > 0) {
        QRectF filled = track;
        // At least as wide as high, so the round ends keep their shape: 1 % of an 80 pixel track
        // is 0.8 pixels but shows as a 4 pixel dot.
        filled.setWidth(std::max(static_cast<double>(kHeight), track.width() * fraction()));
        painter.setBrush(m_fill);
        painter.drawRoundedRect(filled, radius, radius);
    }
}

}  // namespace kelvor
