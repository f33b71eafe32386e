#pragma once

#include <QImage>
#include <QStringList>
#include <QWidget>

#include <zbar.h>

#include <cmath>
#include <vector>

namespace kelvor::test {

// The texts of every QR code zbar finds in the image: a reader this project does not write.
inline QStringList readQrCodes(const QImage& image) {
    // The C interface, which the header puts in a namespace when read as C++.
    using namespace zbar;
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    const auto width = static_cast<std::size_t>(grey.width());
    std::vector<unsigned char> pixels(width * static_cast<std::size_t>(grey.height()));
    for (int y = 0; y < grey.height(); ++y) {
        std::copy_n(grey.constScanLine(y), width, pixels.begin() + static_cast<std::ptrdiff_t>(width * y));
    }
    zbar_image_scanner_t* scanner = zbar_image_scanner_create();
    zbar_image_scanner_set_config(scanner, ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
    zbar_image_scanner_set_config(scanner, ZBAR_QRCODE, ZBAR_CFG_ENABLE, 1);
    zbar_image_t* frame = zbar_image_create();
    zbar_image_set_format(frame, zbar_fourcc('Y', '8', '0', '0'));
    zbar_image_set_size(frame, static_cast<unsigned>(grey.width()), static_cast<unsigned>(grey.height()));
    zbar_image_set_data(frame, pixels.data(), pixels.size(), nullptr);
    QStringList found;
    if (zbar_scan_image(scanner, frame) > 0) {
        for (const zbar_symbol_t* symbol = zbar_image_first_symbol(frame); symbol != nullptr;
             symbol = zbar_symbol_next(symbol)) {
            found << QString::fromUtf8(zbar_symbol_get_data(symbol),
                                       static_cast<qsizetype>(zbar_symbol_get_data_length(symbol)));
        }
    }
    zbar_image_destroy(frame);
    zbar_image_scanner_destroy(scanner);
    return found;
}

// White around a rendered widget, in logical pixels.
inline constexpr int kRenderRoom = 16;

// The widget as painted on a device of the given pixel ratio, on white with room around it.
inline QImage renderOnWhite(QWidget* widget, double devicePixelRatio) {
    const QSize logical = widget->size() + QSize(2 * kRenderRoom, 2 * kRenderRoom);
    QImage image(logical * devicePixelRatio, QImage::Format_RGB32);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::white);
    widget->render(&image, QPoint(kRenderRoom, kRenderRoom), QRegion(), QWidget::DrawChildren);
    return image;
}

}  // namespace kelvor::test
