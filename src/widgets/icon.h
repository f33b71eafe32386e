#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

class QPainter;

namespace kelvor {

// One glyph of the icon font, named by its ligature ("desktop_windows", "content_copy").
// Decorative: it carries no accessible name; the text beside it or the button around it does.
class Icon : public QWidget {
    Q_OBJECT

public:
    Icon(const QString& name, int pixelSize, const QColor& colour, QWidget* parent = nullptr);

    QString name() const { return m_name; }
    void setName(const QString& name);
    QColor colour() const { return m_colour; }
    void setColour(const QColor& colour);
    int pixelSize() const { return m_pixelSize; }
    void setPixelSize(int pixelSize);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // Draws the glyph centred in the rectangle; every painted widget of the kit shows icons
    // through this. Draws nothing when the name is empty or the icon font is missing.
    static void paint(QPainter& painter, const QRectF& rectangle, const QString& name, const QColor& colour,
                      int pixelSize);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_name;
    int m_pixelSize;
    QColor m_colour;
};

}  // namespace kelvor
