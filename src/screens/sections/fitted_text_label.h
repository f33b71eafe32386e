#pragma once

#include <QColor>
#include <QFont>
#include <QWidget>

namespace kelvor {

// One line of text drawn as large as its font allows and smaller when the width runs short, down
// to a least size below which it is cut with an ellipsis. Reports its text as its accessible name.
class FittedTextLabel : public QWidget {
    Q_OBJECT

public:
    // The font's pixel size is the largest the text is drawn at.
    FittedTextLabel(const QString& text, const QFont& font, int minimumPixelSize, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    void setTextColour(const QColor& colour);
    // The size the text is drawn at for the current width.
    int fittedPixelSize() const { return m_fittedPixelSize; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QFont fontAt(int pixelSize) const;
    void refit();

    QString m_text;
    QFont m_font;
    int m_minimumPixelSize;
    int m_fittedPixelSize;
    QColor m_textColour;
};

}  // namespace kelvor
