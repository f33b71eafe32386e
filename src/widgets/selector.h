#pragma once

#include <QComboBox>

namespace kelvor {

// The kit's drop-down selector. It changes only when a person picks an entry (from its list, or
// with the keys while it has the focus): a wheel turned over it scrolls the page beneath, so a
// page scrolled past it never changes it by the way.
class Selector : public QComboBox {
    Q_OBJECT

public:
    explicit Selector(QWidget* parent = nullptr);

protected:
    void wheelEvent(QWheelEvent* event) override;
};

}  // namespace kelvor
