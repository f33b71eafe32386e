/*
 * Draws a faint full circle with a brighter arc over it, turned by an endlessly looping animation.
 * The animation writes the angle and asks for a repaint, and painting reads it. Show and hide
 * events start and stop the loop, so no caller has to.
 */
#include "widgets/spinner.h"

#include "theme/animation.h"
#include "theme/palette.h"

#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>

namespace kelvor {

namespace {
constexpr int kTurnMs = 900;
constexpr double kArcDegrees = 100.0;
constexpr double kTrackOpacity = 0.15;
}  // namespace

Spinner::Spinner(const QColor& colour, int diameter, QWidget* parent)
    : QWidget(parent)
    , m_colour(colour)
    , m_diameter(diameter)
    , m_lineWidth(std::max(2.0, diameter / 10.0))
    , m_animation(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("spinner"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // 0 and 360 degrees look the same, so the loop restarts without a visible jump.
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(360.0);
    m_animation->setLoopCount(-1);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_angle = value.toDouble();
        update();
    });
}

void Spinner::setColour(const QColor& colour) {
    m_colour = colour;
    update();
}

// The line width stays as it was: the tenth of the diameter is worked out only in the constructor.
void Spinner::setDiameter(int diameter) {
    m_diameter = diameter;
    updateGeometry();
    update();
}

void Spinner::setLineWidth(double lineWidth) {
    m_lineWidth = lineWidth;
    update();
}

bool Spinner::isSpinning() const {
    return m_animation->state() == QAbstractAnimation::Running;
}

QSize Spinner::sizeHint() const {
    return {m_diameter, m_diameter};
}

void Spinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Asked for at each show, so a changed animation factor counts from the next show on. At zero
    // the arc rests at the angle it last had.
    const int duration = Animation::scaledMs(kTurnMs);
    if (duration > 0) {
        m_animation->setDuration(duration);
        m_animation->start();
    }
}

void Spinner::hideEvent(QHideEvent* event) {
    m_animation->stop();
    QWidget::hideEvent(event);
}

void Spinner::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen straddles its outline, so the circle is smaller by one line width to keep the stroke
    // inside: 32 pixels with a 3.2 line leave 28.8.
    const double side = std::min(width(), height()) - m_lineWidth;
    const QRectF circle((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    painter.setPen(QPen(palette::withOpacity(m_colour, kTrackOpacity), m_lineWidth));
    painter.drawEllipse(circle);
    // Angle 0 starts the arc at twelve o'clock, angle 90 at three o'clock.
    painter.setPen(QPen(m_colour, m_lineWidth, Qt::SolidLine, Qt::RoundCap));
    // Qt counts angles anticlockwise in 1/16 degree; negate to turn clockwise.
    painter.drawArc(circle, static_cast<int>((90.0 - m_angle) * 16), static_cast<int>(-kArcDegrees * 16));
}

}  // namespace kelvor
