/*
 * Builds the line from a bare QWidget that fills itself with its palette's Window colour, so it
 * needs no paint code.
 */
#include "widgets/divider.h"

#include "theme/palette.h"

namespace kelvor {

QWidget* makeDivider(QWidget* parent) {
    auto* divider = new QWidget(parent);
    divider->setObjectName(QStringLiteral("divider"));
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette colours = divider->palette();
    colours.setColor(QPalette::Window, palette::border);
    divider->setPalette(colours);
    return divider;
}

}  // namespace kelvor
