/*
 * Wraps a PillLook in a widget: text and look are stored here, while measuring and painting are
 * left to the look, so the size hint and the picture follow the same rules. Both setters can
 * change the natural size and therefore ask for a new layout too.
 */
#include "widgets/pill.h"

#include <QPainter>

namespace kelvor {

Pill::Pill(const QString& text, const PillLook& look, QWidget* parent) : QWidget(parent), m_look(look) {
    setObjectName(QStringLiteral("pill"));
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    setText(text);
}

void Pill::setText(const QString& text) {
    m_text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void Pill::setLook(const PillLook& look) {
    m_look = look;
    updateGeometry();
    update();
}

QSize Pill::sizeHint() const {
    return m_look.sizeFor(m_text);
}

QSize Pill::minimumSizeHint() const {
    // Only the text shrinks to an ellipsis; a dot or an icon still counts in full.
    return m_look.sizeFor(QStringLiteral("\u2026"));
}

void Pill::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    m_look.paint(painter, rect(), m_text);
}

Pill* makeIconTile(const QString& iconName, const QColor& iconColour, const QColor& background, int side,
                   QWidget* parent, double radius) {
    PillLook look;
    look.iconName = iconName;
    look.iconColour = iconColour;
    look.background = background;
    look.radius = radius;
    // The glyph takes about half the tile.
    look.pixelSize = side / 2 - 2;
    auto* tile = new Pill(QString(), look, parent);
    tile->setFixedSize(side, side);
    return tile;
}

}  // namespace kelvor
