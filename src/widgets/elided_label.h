#pragma once

#include <QColor>
#include <QWidget>

namespace kelvor {

// One line of text, cut with an ellipsis when it does not fit. The full text is always the
// accessible name, and becomes the tool tip while the text is cut.
class ElidedLabel : public QWidget {
    Q_OBJECT

public:
    explicit ElidedLabel(const QString& text = {}, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    QColor textColour() const { return m_textColour; }
    void setTextColour(const QColor& colour);
    void setAlignment(Qt::Alignment alignment);
    bool isElided() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refreshElision();

    QString m_text;
    QColor m_textColour;
    Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignVCenter;
};

}  // namespace kelvor
