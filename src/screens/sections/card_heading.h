#pragma once

#include <QString>

class QVBoxLayout;
class QWidget;

namespace kelvor {

// The top of a Connect screen card: its title in bold with an action at the right, over a
// one-line caption. Both texts give way with an ellipsis.
void addCardHeading(QVBoxLayout* column, const QString& title, QWidget* action, const QString& caption);

}  // namespace kelvor
