/*
 * Declares a section widget that adds only a constructor to PlaceholderSection.
 */
#pragma once

#include "screens/sections/placeholder_section.h"

namespace kelvor {

class FileTransferSection : public PlaceholderSection {
    Q_OBJECT

public:
    explicit FileTransferSection(QWidget* parent = nullptr);
};

}  // namespace kelvor
