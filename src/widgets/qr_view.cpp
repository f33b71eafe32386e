#include "widgets/qr_view.h"

#include "theme/palette.h"

#include <QPainter>

#include <cmath>

namespace kelvor {

namespace {
constexpr double kTileRadius = 6.0;
}  // namespace

bool QrTile::setPayload(const QString& payload) {
    if (payload == m_payload) {
        return false;
    }
    m_payload = payload;
    m_symbol.reset();
    m_pixels = QImage();
    return true;
}

const QrSymbol& QrTile::symbol() const {
    if (!m_symbol) {
        m_symbol = QrSymbol::encode(m_payload);
    }
    return *m_symbol;
}

void QrTile::paint(QPainter& painter) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette::white);
    painter.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(size())), kTileRadius, kTileRadius);

    // The symbol is drawn pixel for pixel on the device actually painted on (a screen, or an
    // image of another pixel ratio when the widget is rendered into it), so it fills its side
    // without a blended pixel; tiles are never rotated.
    const QTransform toDevice = painter.deviceTransform();
    const double ratio = toDevice.m11();
    const QPointF origin = toDevice.map(QPointF(m_margin, m_margin));
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // From here on, coordinates are the device's own.
    painter.setWorldTransform(toDevice.inverted() * painter.worldTransform());
    const auto devicePixels = [](double value) {
        return static_cast<int>(std::lround(value));
    };
    const int side = devicePixels(m_side * ratio);
    const QRect target = symbol().placement(QPoint(devicePixels(origin.x()), devicePixels(origin.y())), side);
    if (!target.isEmpty()) {
        if (m_pixels.width() != target.width()) {
            m_pixels = symbol().toPixels(side);
        }
        painter.drawImage(target.topLeft(), m_pixels);
    }
    painter.restore();
}

QrView::QrView(int side, int margin, QWidget* parent) : QWidget(parent), m_tile(side, margin) {
    setFixedSize(m_tile.size());
}

void QrView::setPayload(const QString& payload) {
    if (m_tile.setPayload(payload)) {
        update();
    }
}

void QrView::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    m_tile.paint(painter);
}

}  // namespace kelvor
