#pragma once

#include <QPixmap>
#include <QWidget>

class QLabel;

namespace kelvor {

// The product mark: a rounded 32 x 32 square with a soft cyan glow under it, showing the logo
// image (or, when it cannot be loaded, a blue-to-cyan gradient with a white "K"), followed by
// the two letter-spaced lines "KELVOR" and "ATRIUM". Takes only the width it needs.
class BrandLogo : public QWidget {
    Q_OBJECT

public:
    // Loads the image shipped beside the program.
    explicit BrandLogo(QWidget* parent = nullptr);
    explicit BrandLogo(const QString& imagePath, QWidget* parent = nullptr);

    static QString defaultImagePath();

    bool usesFallbackMark() const { return m_image.isNull(); }

private:
    QPixmap m_image;
};

}  // namespace kelvor
