#pragma once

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

    bool hasPicture() const { return !m_image.isNull(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    const QPixmap& composed();

    QImage m_image;
    // The scaled and faded picture for the current size, made once per size rather than per paint.
    QPixmap m_composed;
};

}  // namespace kelvor
