#pragma once

#include "widgets/painted_button.h"

#include <QColor>

namespace kelvor {

// A wide call-to-action button filled with a left-to-right gradient (primary blue to online
// green unless told otherwise), an optional icon before its label.
class GradientButton : public PaintedButton {
    Q_OBJECT

public:
    explicit GradientButton(const QString& text, const QString& iconName = {}, QWidget* parent = nullptr);

    QString iconName() const { return m_iconName; }
    void setIconName(const QString& iconName);
    void setColours(const QColor& start, const QColor& end);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_iconName;
    QColor m_start;
    QColor m_end;
};

}  // namespace kelvor
