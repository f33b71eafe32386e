#pragma once

#include "widgets/painted_button.h"

#include <QColor>

namespace kelvor {

// A button showing only an icon. Its hover hint is at once the tool tip and the accessible
// name, so a screen reader says what a sighted user reads on hover.
class IconButton : public PaintedButton {
    Q_OBJECT

public:
    IconButton(const QString& iconName, const QString& hoverHint, QWidget* parent = nullptr);

    QString iconName() const { return m_iconName; }
    void setIconName(const QString& iconName);
    QColor iconColour() const { return m_iconColour; }
    void setIconColour(const QColor& colour);
    void setIconPixelSize(int pixelSize);
    QString hoverHint() const { return toolTip(); }
    void setHoverHint(const QString& hint);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_iconName;
    QColor m_iconColour;
    int m_iconPixelSize = 20;
};

}  // namespace kelvor
