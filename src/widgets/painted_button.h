#pragma once

#include "theme/palette.h"

#include <QAbstractButton>

namespace kelvor {

// Base of the kit's painted buttons: reachable by Tab, activated by Space, Enter and Return,
// a pointing-hand cursor, and a focus ring drawn only after keyboard navigation. Assistive
// technology presses or toggles it through click(), so its owner hears the same `clicked` from
// a screen reader as from the mouse and the keyboard.
class PaintedButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit PaintedButton(QWidget* parent = nullptr);

    // For a control that shows its owner's choice (a filter chip, a sub-tab): checkable, but an
    // activation only reports `clicked`, and the owner's state decides what is checked.
    void setCheckedByOwner();
    bool isCheckedByOwner() const { return m_checkedByOwner; }

    // The label is painted as it stands: an ampersand is shown, never taken as a mnemonic, and
    // screen readers hear the same text a person reads.
    void setText(const QString& text);

protected:
    // After every setText; the default asks for a new layout and a repaint.
    virtual void textChanged();
    void nextCheckState() override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

    bool hovered() const { return m_hovered; }
    bool showsFocusRing() const;
    void paintFocusRing(QPainter& painter, const QRectF& rectangle, double radius,
                        const QColor& colour = palette::accentCyan) const;

private:
    bool m_hovered = false;
    bool m_checkedByOwner = false;
};

}  // namespace kelvor
