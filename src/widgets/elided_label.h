#pragma once

#include <QColor>
#include <QWidget>

namespace kelvor {

// One line of text, cut with an ellipsis when it does not fit. With a least size it first shrinks
// from its font's size down to that one. The full text is always the accessible name, and becomes
// the tool tip while the text is cut.
class ElidedLabel : public QWidget {
    Q_OBJECT

public:
    explicit ElidedLabel(const QString& text = {}, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    QColor textColour() const { return m_textColour; }
    void setTextColour(const QColor& colour);
    void setAlignment(Qt::Alignment alignment);
    // Zero (the default): never shrinks.
    void setMinimumPixelSize(int pixelSize);
    // The size the text is drawn at for the current width.
    int fittedPixelSize() const { return m_fittedPixelSize; }
    bool isElided() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QFont fontAt(int pixelSize) const;
    // Picks the drawn size for the width, then whether the text is cut.
    void refit();

    QString m_text;
    QColor m_textColour;
    Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignVCenter;
    int m_minimumPixelSize = 0;
    int m_fittedPixelSize = 0;
};

// An ElidedLabel in the given font and colour, named for whoever reads it back: the common case
// of a card's one-line texts.
ElidedLabel* makeElidedLabel(const QString& text, const QFont& font, const QColor& colour,
                             const QString& objectName, QWidget* parent);

}  // namespace kelvor
