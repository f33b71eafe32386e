#pragma once

#include "widgets/pill_look.h"

#include <QWidget>

namespace kelvor {

// A static pill or badge ("HOST", "Online", "Ready for connections"). Reports its text as its
// accessible name. Given less room than its text needs, it shrinks down to an ellipsis and cuts the
// text. For a clickable one use ChipButton.
class Pill : public QWidget {
    Q_OBJECT

public:
    explicit Pill(const QString& text, const PillLook& look = {}, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    const PillLook& look() const { return m_look; }
    void setLook(const PillLook& look);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    PillLook m_look;
};

// A square badge showing only an icon (a session's monitor, a recording's camera): a pill of the
// given side without text. Decorative, so it carries no accessible name.
Pill* makeIconTile(const QString& iconName, const QColor& iconColour, const QColor& background, int side,
                   QWidget* parent, double radius = -1.0);

}  // namespace kelvor
