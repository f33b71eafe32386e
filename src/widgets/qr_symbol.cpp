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
    const int module = std::max(1, side / size());
    const int extent = module * size();
    const int inset = (side - extent) / 2;
    return {origin + QPoint(inset, inset), QSize(extent, extent)};
}

QImage QrSymbol::toImage(int moduleSize, int quietZone) const {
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
