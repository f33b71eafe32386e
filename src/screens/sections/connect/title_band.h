#pragma once

#include <QWidget>

namespace kelvor {

class HeroPicture;

// The top of the Connect screen: the product title, the subtitle, the three feature badges and,
// behind them at the right, the decorative picture.
class TitleBand : public QWidget {
    Q_OBJECT

public:
    explicit TitleBand(const QString& pictureImagePath, QWidget* parent = nullptr);
    explicit TitleBand(QWidget* parent = nullptr);

    // An accent-cyan icon beside the label in bold over the caption in small grey.
    static QWidget* buildFeatureBadge(const QString& iconName, const QString& label, const QString& caption,
                                      QWidget* parent);

    HeroPicture* picture() const { return m_picture; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    HeroPicture* m_picture;
};

}  // namespace kelvor
