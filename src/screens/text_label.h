#pragma once

#include "widgets/text_label.h"

namespace kelvor {

// The screens' older name for the kit's makeTextLabel; new code calls makeTextLabel directly.
inline QLabel* textLabel(const QString& text, const QFont& font, const QColor& colour,
                         QWidget* parent = nullptr) {
    return makeTextLabel(text, font, colour, parent);
}

}  // namespace kelvor
