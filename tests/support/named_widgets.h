#pragma once

#include <QAbstractButton>
#include <QTest>
#include <QWidget>

namespace kelvor::test {

// The child with the object name; a missing one ends the test at once, naming what was sought.
template <typename Widget>
Widget* findNamed(const QWidget& root, const QString& name) {
    auto* widget = root.findChild<Widget*>(name);
    if (widget == nullptr) {
        qFatal("no widget named %s", qPrintable(name));
    }
    return widget;
}

// A person's click in the middle of the named button.
inline void clickNamed(const QWidget& root, const QString& name) {
    auto* button = findNamed<QAbstractButton>(root, name);
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
}

}  // namespace kelvor::test
