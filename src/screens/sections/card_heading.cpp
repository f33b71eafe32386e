/*
 * Appends a heading row and then a muted caption to the end of a card's column, so it is called
 * before the card's other content is added.
 */
#include "screens/sections/card_heading.h"

#include "theme/fonts.h"
#include "theme/palette.h"
#include "widgets/elided_label.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace kelvor {

void addCardHeading(QVBoxLayout* column, const QString& title, QWidget* action, const QString& caption) {
    QWidget* parent = column->parentWidget();
    auto* heading = new QHBoxLayout;
    auto* titleLabel = new ElidedLabel(title, parent);
    titleLabel->setFont(Fonts::ui(16, QFont::Bold));
    // The stretch of 1 hands the title the spare width, which keeps the action at the right edge.
    heading->addWidget(titleLabel, 1);
    heading->addWidget(action);
    column->addLayout(heading);

    auto* captionLabel = new ElidedLabel(caption, parent);
    captionLabel->setFont(Fonts::ui(13));
    captionLabel->setTextColour(palette::mutedText);
    column->addWidget(captionLabel);
}

}  // namespace kelvor
