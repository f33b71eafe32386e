#pragma once

#include <QWidget>

namespace kelvor {

// A 1-pixel horizontal line in the border colour, between rows of a card.
QWidget* makeDivider(QWidget* parent = nullptr);

}  // namespace kelvor
