#pragma once

#include "widgets/painted_button.h"

namespace kelvor {

// One connection type button: its icon beside its label, above its caption. Shows whether it is
// the selected one, but never selects itself: a click only reports, and the screen decides.
class ProtocolButton : public PaintedButton {
    Q_OBJECT

public:
    ProtocolButton(const QString& iconName, const QString& label, const QString& caption,
                   QWidget* parent = nullptr);

    QString label() const { return text(); }
    QString caption() const { return m_caption; }
    bool isSelected() const { return isChecked(); }
    void setSelected(bool selected);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_iconName;
    QString m_caption;
};

}  // namespace kelvor
