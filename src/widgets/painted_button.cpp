/*
 * Gives the painted buttons their input handling, focus ring and accessibility, and leaves the
 * painting to subclasses. Mouse, keyboard and assistive technology share QAbstractButton's click
 * path, which calls nextCheckState() before it emits `clicked`; overriding that step lets an owner
 * keep control of the checked state. The enter and leave handlers maintain a hover flag that
 * subclasses read while painting.
 */
#include "widgets/painted_button.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QPainter>

namespace kelvor {

namespace {

// What assistive technology sees of a painted button. Qt's own button interface toggles a
// checkable button without a click, which the button's owner never hears of: here both actions
// click, as the mouse and the keyboard do.
class PaintedButtonAccessible : public QAccessibleWidget {
public:
    explicit PaintedButtonAccessible(PaintedButton* button) : QAccessibleWidget(button) {}

    // Asked on each query, not stored, since a button can become checkable after its construction.
    QAccessible::Role role() const override {
        return button()->isCheckable() ? QAccessible::CheckBox : QAccessible::Button;
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.pressed = button()->isDown();
        if (button()->isCheckable()) {
            state.checkable = true;
            state.checked = button()->isChecked();
        }
        return state;
    }
    QString text(QAccessible::Text type) const override {
        if (type == QAccessible::Name) {
            // An accessible name set on the widget wins over the label; if both are empty, the
            // base class answers.
            const QString name =
                widget()->accessibleName().isEmpty() ? button()->text() : widget()->accessibleName();
            if (!name.isEmpty()) {
                return name;
            }
        }
        return QAccessibleWidget::text(type);
    }
    QStringList actionNames() const override {
        QStringList names;
        if (widget()->isEnabled()) {
            // A checkable button offers toggle and press, though doAction() answers both with the
            // same click.
            if (button()->isCheckable()) {
                names << toggleAction();
            }
            names << pressAction();
        }
        return names + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& actionName) override {
        if (actionName == pressAction() || actionName == toggleAction()) {
            // Does nothing while disabled.
            button()->click();
            return;
        }
        QAccessibleWidget::doAction(actionName);
    }

private:
    PaintedButton* button() const { return static_cast<PaintedButton*>(widget()); }
};

QAccessibleInterface* accessibleButton(const QString& className, QObject* object) {
    // Qt asks with the object's own class name first and then with those of its base classes, so a
    // subclass gets this interface through its PaintedButton base. Null lets Qt look further for
    // other classes.
    if (className == QLatin1String(PaintedButton::staticMetaObject.className()) && object != nullptr &&
        object->isWidgetType()) {
        return new PaintedButtonAccessible(static_cast<PaintedButton*>(object));
    }
    return nullptr;
}

}  // namespace

PaintedButton::PaintedButton(QWidget* parent) : QAbstractButton(parent) {
    // The initialiser of a local static runs once, so the factory is installed with the first
    // button and not again.
    static const bool kFactoryInstalled = [] {
        QAccessible::installFactory(accessibleButton);
        return true;
    }();
    Q_UNUSED(kFactoryInstalled);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
}

void PaintedButton::setText(const QString& text) {
    QAbstractButton::setText(text);
    // For "R&D" the base setText() may register Alt+D as a shortcut, so it has to be cleared after
    // that call, not before.
    setShortcut(QKeySequence());
    setAccessibleName(text);
    textChanged();
}

void PaintedButton::textChanged() {
    updateGeometry();
    update();
}

void PaintedButton::setCheckedByOwner() {
    m_checkedByOwner = true;
    setCheckable(true);
}

void PaintedButton::nextCheckState() {
    // Doing nothing leaves the checked state untouched during a click; the owner sets it with
    // setChecked() once it hears `clicked`.
    if (!m_checkedByOwner) {
        QAbstractButton::nextCheckState();
    }
}

void PaintedButton::keyPressEvent(QKeyEvent* event) {
    // Holding the key down sends repeated presses; only the first one clicks here.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat()) {
        click();
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void PaintedButton::enterEvent(QEnterEvent* event) {
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void PaintedButton::leaveEvent(QEvent* event) {
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

bool PaintedButton::showsFocusRing() const {
    // Qt sets this attribute on the window when the keyboard moves the focus, so having focus is
    // not enough for a ring.
    return hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

void PaintedButton::paintFocusRing(QPainter& painter, const QRectF& rectangle, double radius,
                                   const QColor& colour) const {
    painter.save();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(colour, 1.5));
    // A 1.5 wide pen covers 0.75 on either side of its path, so moving the path in by 0.75 keeps
    // the whole stroke inside the rectangle.
    painter.drawRoundedRect(rectangle.adjusted(0.75, 0.75, -0.75, -0.75), radius, radius);
    painter.restore();
}

}  // namespace kelvor
