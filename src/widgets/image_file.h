#pragma once

#include <QByteArray>
#include <QImage>
#include <QPixmap>
#include <QString>

namespace kelvor {

// An image file held as its bytes, for a picture that is shown only as a scaled copy: decoded it
// is many times the file, so it is decoded when a copy is made and dropped again after.
class ImageFile {
public:
    ImageFile() = default;
    // Reads the file; empty if it cannot be read.
    explicit ImageFile(const QString& path);

    bool isEmpty() const { return m_bytes.isEmpty(); }
    // Decoded by the decoder that the file's suffix names, as loading the file by name does.
    QImage toImage() const;
    QPixmap toPixmap() const;

private:
    QByteArray m_bytes;
    QByteArray m_format;
};

}  // namespace kelvor
