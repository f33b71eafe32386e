/*
 * Sets up a placeholder page with a fixed title and description for the terminal.
 */
#include "screens/sections/terminal_section.h"

namespace kelvor {

TerminalSection::TerminalSection(QWidget* parent)
    : PlaceholderSection(QStringLiteral("Terminal (SSH)"), QStringLiteral("An SSH console."), parent) {
    setObjectName(QStringLiteral("terminalSection"));
}

}  // namespace kelvor
