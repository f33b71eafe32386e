#pragma once

#include <QWidget>

namespace kelvor {

// A section that a later release fills: its title on the empty page, so the navigation already
// leads somewhere real.
class PlaceholderSection : public QWidget {
    Q_OBJECT

public:
    PlaceholderSection(const QString& title, const QString& caption, QWidget* parent = nullptr);
};

}  // namespace kelvor
