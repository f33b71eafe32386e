/*
 * Reads a picture's encoded bytes once, then decodes them afresh on every conversion call.
 */
#include "widgets/image_file.h"

#include <QFile>
#include <QFileInfo>

namespace kelvor {

ImageFile::ImageFile(const QString& path) {
    QFile file(path);
    if (!path.isEmpty() && file.open(QIODevice::ReadOnly)) {
        m_bytes = file.readAll();
        // Only what follows the last dot counts: "a.b.png" gives "png".
        m_format = QFileInfo(path).suffix().toLatin1();
    }
}

QImage ImageFile::toImage() const {
    QImage image;
    // Without a suffix, the null format makes Qt detect the type from the bytes; empty bytes leave
    // the image null.
    image.loadFromData(m_bytes, m_format.isEmpty() ? nullptr : m_format.constData());
    return image;
}

QPixmap ImageFile::toPixmap() const {
    QPixmap pixmap;
    pixmap.loadFromData(m_bytes, m_format.isEmpty() ? nullptr : m_format.constData());
    return pixmap;
}

}  // namespace kelvor
