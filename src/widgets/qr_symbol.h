#pragma once

#include <QImage>
#include <QRect>
#include <QString>

namespace kelvor {

// A QR code symbol: the payload's UTF-8 bytes as one byte-mode segment, the smallest version
// (1 to 40) that holds them at level L without raising the level, the mask of lowest penalty.
// Kept as one pixel a module, dark on white, without a quiet zone.
class QrSymbol {
public:
    // Error correction level L, as the encoder counts it.
    static constexpr int kLevelLow = 0;

    QrSymbol() = default;
    // Empty (size 0) when the payload does not fit version 40.
    static QrSymbol encode(const QString& payload);

    bool isEmpty() const { return m_modules.isNull(); }
    // Modules along one side; 0 when empty.
    int size() const { return m_modules.width(); }
    int version() const { return m_version; }
    int errorCorrectionLevel() const { return m_level; }
    // One pixel a module.
    const QImage& modules() const { return m_modules; }

    // Where the symbol goes in a square of `side` device pixels at `origin`: the whole square,
    // or, when the square has fewer pixels than the symbol has modules, one pixel a module
    // centred on it.
    QRect placement(QPoint origin, int side) const;
    // The symbol drawn over `side` device pixels a side (see placement), every module a block of
    // whole pixels: modules differ in width by one pixel at most, and no pixel is blended.
    QImage toPixels(int side) const;
    // The symbol at `moduleSize` pixels a module inside a white quiet zone of `quietZone`
    // modules: the picture a file or a printer gets.
    QImage toImage(int moduleSize, int quietZone) const;

private:
    QImage m_modules;
    int m_version = 0;
    int m_level = kLevelLow;
};

}  // namespace kelvor
