/*
 * Draws a switch from one number, the knob position from 0 to 1, which sets both the knob's place
 * and the mix of colours. A change of the checked state, by code or by a click, ends in slideKnob,
 * which moves that number to its new end at once or through the animation. Painting reads the
 * number and not the checked state, so a half-done slide looks half done.
 */
#include "widgets/switch_toggle.h"

#include "theme/animation.h"

#include <QPainter>
#include <QVariantAnimation>

namespace kelvor {

namespace {
constexpr int kTrackWidth = 44;
constexpr int kTrackHeight = 24;
constexpr int kKnobInset = 3;
constexpr int kSlideMs = 140;
constexpr double kOnTrackOpacity = 0.45;
}  // namespace

SwitchToggle::SwitchToggle(QWidget* parent) : PaintedButton(parent), m_slide(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("switchToggle"));
    setCheckable(true);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // This curve slows towards its end without overshooting, so the position stays within 0 to 1,
    // as the colour blend needs.
    m_slide->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_knobPosition = value.toDouble();
        update();
    });
}

void SwitchToggle::setOnColour(const QColor& colour) {
    m_onColour = colour;
    update();
}

QSize SwitchToggle::sizeHint() const {
    return {kTrackWidth, kTrackHeight};
}

void SwitchToggle::checkStateSet() {
    PaintedButton::checkStateSet();
    slideKnob();
}

// Qt holds back checkStateSet while it handles a click, so the slide has to start here as well.
// The base call comes first because slideKnob reads the new checked state.
void SwitchToggle::nextCheckState() {
    PaintedButton::nextCheckState();
    slideKnob();
}

void SwitchToggle::slideKnob() {
    const double target = isChecked() ? 1.0 : 0.0;
    m_slide->stop();
    const int duration = Animation::scaledMs(kSlideMs);
    // A switch nobody sees (a page being built) jumps, so no animation runs for nothing.
    if (duration <= 0 || !isVisible()) {
        m_knobPosition = target;
        update();
        return;
    }
    m_slide->setDuration(duration);
    // Starts from where the knob is now: switched off at 0.6 on its way up, it slides back from
    // 0.6 rather than jumping to the end first.
    m_slide->setStartValue(m_knobPosition);
    m_slide->setEndValue(target);
    m_slide->start();
}

void SwitchToggle::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) {
        // Set before anything is drawn, so track and knob fade alike.
        painter.setOpacity(0.4);
    }
    const QRectF track(0, (height() - kTrackHeight) / 2.0, kTrackWidth, kTrackHeight);
    const double radius = kTrackHeight / 2.0;
    // The colours blend along with the knob, so a slide never flashes the far end's colour.
    const auto blend = [this](const QColor& off, const QColor& on) {
        const double t = m_knobPosition;
        return QColor::fromRgbF(static_cast<float>(off.redF() + (on.redF() - off.redF()) * t),
                                static_cast<float>(off.greenF() + (on.greenF() - off.greenF()) * t),
                                static_cast<float>(off.blueF() + (on.blueF() - off.blueF()) * t),
                                static_cast<float>(off.alphaF() + (on.alphaF() - off.alphaF()) * t));
    };
    painter.setPen(Qt::NoPen);
    painter.setBrush(blend(palette::border, palette::withOpacity(m_onColour, kOnTrackOpacity)));
    painter.drawRoundedRect(track, radius, radius);

    const double knobDiameter = kTrackHeight - 2.0 * kKnobInset;
    // The knob is 24 - 6 = 18 wide and travels 44 - 6 - 18 = 20, so its left edge runs from 3 to
    // 23 and it ends 3 pixels short of the track's right end.
    const double travel = kTrackWidth - 2.0 * kKnobInset - knobDiameter;
    const QRectF knob(track.left() + kKnobInset + travel * m_knobPosition, track.top() + kKnobInset,
                      knobDiameter, knobDiameter);
    // The knob reaches the full on-colour while the track stops at 45 % of it, so the knob stands
    // out when on.
    QColor knobColour = blend(palette::secondaryText, m_onColour);
    if (isEnabled() && (isDown() || hovered())) {
        knobColour = knobColour.lighter(115);
    }
    painter.setBrush(knobColour);
    painter.drawEllipse(knob);
    if (showsFocusRing()) {
        paintFocusRing(painter, track, radius);
    }
}

}  // namespace kelvor
