#include "widgets/card.h"

#include "theme/palette.h"

#include <QPainter>
#include <QVBoxLayout>

namespace kelvor {

namespace {
constexpr int kContentMargin = 20;
constexpr int kContentSpacing = 12;
}  // namespace

Card::Card(QWidget* parent)
    : QFrame(parent)
    , m_layout(new QVBoxLayout(this))
    , m_background(palette::surface)
    , m_borderColour(palette::border) {
    setObjectName(QStringLiteral("card"));
    setFrameShape(QFrame::NoFrame);
    m_layout->setContentsMargins(kContentMargin, kContentMargin, kContentMargin, kContentMargin);
    m_layout->setSpacing(kContentSpacing);
}

void Card::setBackground(const QColor& colour) {
    m_background = colour;
    update();
}

void Card::setBorderColour(const QColor& colour) {
    m_borderColour = colour;
    update();
}

void Card::setRadius(double radius) {
    m_radius = radius;
    update();
}

void Card::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(m_background);
    if (m_borderColour.isValid()) {
        painter.setPen(QPen(m_borderColour, 1.0));
    } else {
        painter.setPen(Qt::NoPen);
    }
    // Half a pixel in, so the 1-pixel border lands on whole pixels.
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.drawRoundedRect(area, m_radius, m_radius);
}

}  // namespace kelvor
