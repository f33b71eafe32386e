#pragma once

#include "theme/palette.h"

#include <QColor>
#include <QFont>
#include <QFrame>

class QVBoxLayout;

namespace kelvor {

class ElidedLabel;

// A flat panel: surface colour, corners rounded with radius 12, a 1-pixel border in the border
// colour, no shadow. Children go into contentLayout(). The colours can be changed for the
// variants screens need (a raised prompt, a dark input box, a white QR tile).
class Card : public QFrame {
    Q_OBJECT

public:
    explicit Card(QWidget* parent = nullptr);

    QVBoxLayout* contentLayout() const { return m_layout; }

    QColor background() const { return m_background; }
    void setBackground(const QColor& colour);
    // An invalid colour draws no border.
    QColor borderColour() const { return m_borderColour; }
    void setBorderColour(const QColor& colour);
    double radius() const { return m_radius; }
    void setRadius(double radius);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* m_layout;
    QColor m_background;
    QColor m_borderColour;
    double m_radius = 12.0;
};

// The top of a card: an optional icon, the title with an optional action at its right, and an
// optional one-line caption below. Both texts give way with an ellipsis.
struct CardHeading {
    QString title;
    QString iconName{};
    QColor iconColour = palette::accentCyan;
    QWidget* action = nullptr;
    QString caption{};
    int titlePixelSize = 16;
    QFont::Weight titleWeight = QFont::Bold;
};
// Returns the title, for a screen whose title changes.
ElidedLabel* addCardHeading(QVBoxLayout* column, const CardHeading& heading);

}  // namespace kelvor
