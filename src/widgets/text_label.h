#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>

namespace kelvor {

// A plain-text QLabel in the given font and colour: the common case of every screen's texts.
// The colour goes into the label's palette, so no style sheet is involved.
QLabel* makeTextLabel(const QString& text, const QFont& font, const QColor& colour,
                      QWidget* parent = nullptr);
// Changes the text colour of a label (or any widget drawing with WindowText).
void setTextColour(QWidget* widget, const QColor& colour);

}  // namespace kelvor
