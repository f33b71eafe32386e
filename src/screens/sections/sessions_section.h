/*
 * Declares a section whose own code is a constructor over PlaceholderSection.
 */
#pragma once

#include "screens/sections/placeholder_section.h"

namespace kelvor {

class SessionsSection : public PlaceholderSection {
    Q_OBJECT

public:
    explicit SessionsSection(QWidget* parent = nullptr);
};

}  // namespace kelvor
