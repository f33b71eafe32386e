#pragma once

#include "widgets/image_file.h"

#include <QImage>
#include <QPixmap>
#include <QWidget>

namespace kelvor {

// The decorative picture behind the title: as high as the widget, anchored at the right and
// fading out towards the left. Takes no mouse input; a picture that cannot be loaded leaves the
// place empty.
class HeroPicture : public QWidget {
    Q_OBJECT

public:
    explicit HeroPicture(const QString& imagePath = defaultImagePath(), QWidget* parent = nullptr);

    static QString defaultImagePath();

    bool hasPicture() const { return m_hasPicture; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    const QPixmap& composed();

    ImageFile m_file;
    // Decoded at the start and again for each new size, and dropped once the size is composed.
    QImage m_image;
    bool m_hasPicture = false;
    // The scaled and faded picture for the current size, made once per size rather than per paint.
    QPixmap m_composed;
    // Where it starts, from the widget's left edge.
    qreal m_composedLeft = 0;
};

}  // namespace kelvor
