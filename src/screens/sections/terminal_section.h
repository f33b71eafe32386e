/*
 * Declares a terminal page that takes its behaviour from the placeholder base.
 */
#pragma once

#include "screens/sections/placeholder_section.h"

namespace kelvor {

class TerminalSection : public PlaceholderSection {
    Q_OBJECT

public:
    explicit TerminalSection(QWidget* parent = nullptr);
};

}  // namespace kelvor
