#pragma once

#include "widgets/qr_symbol.h"

#include <QWidget>

#include <optional>

class QPainter;

namespace kelvor {

// A QR code on a white tile: the symbol fills a square of `side` with `margin` of white around
// it. The symbol, and its picture for the device pixels painted on, are made when first needed
// after the payload changes, not on every paint.
class QrTile {
public:
    QrTile(int side, int margin) : m_side(side), m_margin(margin) {}

    QSize size() const { return {m_side + 2 * m_margin, m_side + 2 * m_margin}; }
    const QString& payload() const { return m_payload; }
    // False when the payload is the one already shown.
    bool setPayload(const QString& payload);
    const QrSymbol& symbol() const;
    // Draws the tile with its top left corner at the painter's origin.
    void paint(QPainter& painter) const;

private:
    int m_side;
    int m_margin;
    QString m_payload;
    mutable std::optional<QrSymbol> m_symbol;
    mutable QImage m_pixels;
};

// A QrTile as a widget. Shows; takes no input.
class QrView : public QWidget {
    Q_OBJECT

public:
    QrView(int side, int margin, QWidget* parent = nullptr);

    const QrTile& tile() const { return m_tile; }
    void setPayload(const QString& payload);

    QSize sizeHint() const override { return m_tile.size(); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QrTile m_tile;
};

}  // namespace kelvor
