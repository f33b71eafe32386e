/*
 * Makes labels and colours them through the same palette function that can recolour them later.
 */
#include "widgets/text_label.h"

#include <QLabel>

namespace kelvor {

QLabel* makeTextLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // Otherwise QLabel would guess the format and render text that looks like HTML.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    setTextColour(label, colour);
    return label;
}

void setTextColour(QWidget* widget, const QColor& colour) {
    QPalette colours = widget->palette();
    colours.setColor(QPalette::WindowText, colour);
    colours.setColor(QPalette::Text, colour);
    widget->setPalette(colours);
}

}  // namespace kelvor
