/*
 * Turns text into a QR image of one pixel a module and enlarges that image in two ways. placement
 * and toPixels take the same extent, the larger of the side asked for and the module count, so the
 * picture from one fits the rectangle from the other. toImage works from a whole number of pixels
 * a module instead and so has no edges to round.
 */
#include "widgets/qr_symbol.h"

#include "theme/palette.h"

#include <QPainter>

#include <qrcodegen.hpp>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace kelvor {

QrSymbol QrSymbol::encode(const QString& payload) {
    const QByteArray bytes = payload.toUtf8();
    const std::vector<std::uint8_t> data(bytes.cbegin(), bytes.cend());
    QrSymbol symbol;
    try {
        // The -1 leaves the mask to the encoder and false keeps level L. A payload that is too
        // long throws here, before the symbol is touched, so the default empty one is returned.
        const qrcodegen::QrCode code = qrcodegen::QrCode::encodeSegments(
            {qrcodegen::QrSegment::makeBytes(data)}, qrcodegen::QrCode::Ecc::LOW,
            qrcodegen::QrCode::MIN_VERSION, qrcodegen::QrCode::MAX_VERSION, -1, false);
        const int size = code.getSize();
        symbol.m_modules = QImage(size, size, QImage::Format_RGB32);
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                symbol.m_modules.setPixelColor(x, y,
                                               code.getModule(x, y) ? palette::qrModule : palette::white);
            }
        }
        symbol.m_version = code.getVersion();
        symbol.m_level = static_cast<int>(code.getErrorCorrectionLevel());
    } catch (const qrcodegen::data_too_long&) {
        // Nothing to draw; the tile stays white.
    }
    return symbol;
}

QRect QrSymbol::placement(QPoint origin, int side) const {
    if (isEmpty()) {
        return {};
    }
    const int extent = std::max(side, size());
    // Zero or negative: 21 modules in a side of 17 give (17 - 21) / 2 = -2, so the symbol reaches
    // 2 pixels past the square on each side.
    const int inset = (side - extent) / 2;
    return {origin + QPoint(inset, inset), QSize(extent, extent)};
}

QImage QrSymbol::toPixels(int side) const {
    if (isEmpty()) {
        return {};
    }
    const int modules = size();
    const int extent = std::max(side, modules);
    // Module i covers the pixels from edge(i) up to edge(i + 1): the ideal edges, rounded.
    std::vector<int> edges(static_cast<std::size_t>(modules) + 1);
    for (int index = 0; index <= modules; ++index) {
        // Integer rounding of index * extent / modules. With 21 modules over 50 pixels the edges
        // begin 0, 2, 5, so the first two modules are 2 and 3 pixels wide, and the last edge is
        // exactly 50. As the extent is never below the module count, each module gets at least one
        // pixel.
        edges[static_cast<std::size_t>(index)] = (2 * index * extent + modules) / (2 * modules);
    }
    QImage pixels(extent, extent, QImage::Format_RGB32);
    pixels.fill(palette::white);
    const QRgb dark = palette::qrModule.rgb();
    for (int row = 0; row < modules; ++row) {
        // Reading the lines as QRgb relies on the 32-bit format that encode gives m_modules;
        // another format there would break this loop.
        const auto* source = reinterpret_cast<const QRgb*>(m_modules.constScanLine(row));
        auto* line = reinterpret_cast<QRgb*>(pixels.scanLine(edges[static_cast<std::size_t>(row)]));
        for (int column = 0; column < modules; ++column) {
            if (source[column] == dark) {
                std::fill(line + edges[static_cast<std::size_t>(column)],
                          line + edges[static_cast<std::size_t>(column) + 1], dark);
            }
        }
        // The other lines of the module row repeat its first.
        for (int y = edges[static_cast<std::size_t>(row)] + 1; y < edges[static_cast<std::size_t>(row) + 1];
             ++y) {
            std::copy_n(line, extent, reinterpret_cast<QRgb*>(pixels.scanLine(y)));
        }
    }
    return pixels;
}

QImage QrSymbol::toImage(int moduleSize, int quietZone) const {
    // 21 modules with a quiet zone of 4 at 10 pixels each make (21 + 8) * 10 = 290. An empty
    // symbol leaves just the white quiet zone, 80 pixels a side.
    const int side = (size() + 2 * quietZone) * moduleSize;
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(palette::white);
    if (!isEmpty()) {
        QPainter painter(&image);
        const int margin = quietZone * moduleSize;
        painter.drawImage(QRect(margin, margin, size() * moduleSize, size() * moduleSize), m_modules);
    }
    return image;
}

}  // namespace kelvor
