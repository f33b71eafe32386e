#pragma once

#include "widgets/painted_button.h"

namespace kelvor {

// One entry of the navigation column: icon and one-line label in a rounded box, filled with the
// selected-entry colour when selected.
class NavItem : public PaintedButton {
    Q_OBJECT

public:
    NavItem(int index, const QString& iconName, const QString& label, QWidget* parent = nullptr);

    int index() const { return m_index; }
    QString label() const { return text(); }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_index;
    QString m_iconName;
    bool m_selected = false;
};

}  // namespace kelvor
