/*
 * Hands a fixed title and description to the placeholder base and sets the object name
 * sessionsSection.
 */
#include "screens/sections/sessions_section.h"

namespace kelvor {

SessionsSection::SessionsSection(QWidget* parent)
    : PlaceholderSection(QStringLiteral("Sessions"),
                         QStringLiteral("Active sessions and recordings of past ones."), parent) {
    setObjectName(QStringLiteral("sessionsSection"));
}

}  // namespace kelvor
