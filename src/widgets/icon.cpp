/*
 * Draws an icon by writing its name as text in the icon font, centred in a square. The static
 * paint() does the drawing for this widget and for others that place an icon inside their own
 * painting, such as the buttons.
 */
#include "widgets/icon.h"

#include "theme/fonts.h"
#include "theme/palette.h"

#include <QPainter>

namespace kelvor {

Icon::Icon(const QString& name, int pixelSize, const QColor& colour, QWidget* parent)
    : QWidget(parent), m_name(name), m_pixelSize(pixelSize), m_colour(colour) {
    setObjectName(QStringLiteral("icon"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
}

void Icon::setName(const QString& name) {
    if (name != m_name) {
        m_name = name;
        update();
    }
}

void Icon::setColour(const QColor& colour) {
    if (colour != m_colour) {
        m_colour = colour;
        update();
    }
}

void Icon::setPixelSize(int pixelSize) {
    if (pixelSize != m_pixelSize) {
        m_pixelSize = pixelSize;
        // Only the pixel size determines sizeHint(), so a new name or colour just repaints.
        updateGeometry();
        update();
    }
}

QSize Icon::sizeHint() const {
    return {m_pixelSize, m_pixelSize};
}

void Icon::paint(QPainter& painter, const QRectF& rectangle, const QString& name, const QColor& colour,
                 int pixelSize) {
    // Without a name or an icon font nothing is drawn, rather than the name's letters in some
    // other font.
    if (name.isEmpty() || Fonts::iconFamily().isEmpty()) {
        return;
    }
    // Saved and restored so that the caller's font and pen survive the call.
    painter.save();
    painter.setFont(Fonts::icon(pixelSize));
    painter.setPen(colour);
    painter.drawText(rectangle, Qt::AlignCenter, name);
    painter.restore();
}

void Icon::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    paint(painter, rect(), m_name, isEnabled() ? m_colour : palette::withOpacity(m_colour, 0.4), m_pixelSize);
}

}  // namespace kelvor
