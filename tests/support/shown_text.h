#pragma once

#include "widgets/elided_label.h"
#include "widgets/pill.h"

#include <QAbstractButton>
#include <QLabel>
#include <QWidget>

namespace kelvor::test {

// The text a person reads in the named child, whichever kind of widget shows it (painted ones
// report it as their accessible name); a null string when there is no such child.
inline QString shownText(const QWidget* root, const QString& objectName) {
    const QWidget* child = root->findChild<QWidget*>(objectName);
    if (const auto* label = qobject_cast<const QLabel*>(child)) {
        return label->text();
    }
    if (const auto* label = qobject_cast<const ElidedLabel*>(child)) {
        return label->text();
    }
    if (const auto* pill = qobject_cast<const Pill*>(child)) {
        return pill->text();
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(child)) {
        return button->text();
    }
    return child ? child->accessibleName() : QString();
}

}  // namespace kelvor::test
