#include "widgets/chip_button.h"
#include "widgets/filled_button.h"
#include "widgets/icon_button.h"

#include <QAccessible>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <memory>

using kelvor::PaintedButton;

namespace {

enum class Kind { Filled, Icon, Chip };

std::unique_ptr<PaintedButton> makeButton(Kind kind) {
    switch (kind) {
        case Kind::Filled:
            return std::make_unique<kelvor::FilledButton>(QStringLiteral("Connect"),
                                                          QStringLiteral("near_me"));
        case Kind::Icon:
            return std::make_unique<kelvor::IconButton>(QStringLiteral("content_copy"),
                                                        QStringLiteral("Copy ID"));
        case Kind::Chip:
            return std::make_unique<kelvor::ChipButton>(QStringLiteral("Import QR"));
    }
    return nullptr;
}

}  // namespace

Q_DECLARE_METATYPE(Kind)

class TestPaintedButton : public QObject {
    Q_OBJECT

private slots:
    void keyboardActivates_data() {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<int>("key");
        for (const auto& [kind, name] : {std::pair{Kind::Filled, "filled"}, std::pair{Kind::Icon, "icon"},
                                         std::pair{Kind::Chip, "chip"}}) {
            QTest::addRow("%s, Space", name) << kind << int(Qt::Key_Space);
            QTest::addRow("%s, Return", name) << kind << int(Qt::Key_Return);
            QTest::addRow("%s, Enter", name) << kind << int(Qt::Key_Enter);
        }
    }

    void keyboardActivates() {
        QFETCH(Kind, kind);
        QFETCH(int, key);
        const auto button = makeButton(kind);
        QVERIFY(button->focusPolicy() & Qt::TabFocus);
        QSignalSpy clicked(button.get(), &QAbstractButton::clicked);
        QTest::keyClick(button.get(), static_cast<Qt::Key>(key));
        QCOMPARE(clicked.count(), 1);
    }

    // A painted label shows an ampersand as it is: it names no shortcut, and screen readers hear it.
    void ampersandIsTextNotAMnemonic() {
        QWidget window;
        auto* button = new kelvor::FilledButton(QStringLiteral("Save & Reconnect"), {},
                                                kelvor::FilledButton::Size::Medium, &window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QSignalSpy clicked(button, &QAbstractButton::clicked);
        QTest::keyClick(&window, Qt::Key_Space, Qt::AltModifier);
        QTest::qWait(250);  // a shortcut clicks after a short animation
        QCOMPARE(clicked.count(), 0);
        QCOMPARE(QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name),
                 QStringLiteral("Save & Reconnect"));
    }

    void iconButtonIsNamedByItsHoverHint() {
        kelvor::IconButton button(QStringLiteral("content_copy"), QStringLiteral("Copy ID"));
        QCOMPARE(button.toolTip(), QStringLiteral("Copy ID"));
        QCOMPARE(QAccessible::queryAccessibleInterface(&button)->text(QAccessible::Name),
                 QStringLiteral("Copy ID"));
        button.setHoverHint(QStringLiteral("Close"));
        QCOMPARE(button.toolTip(), QStringLiteral("Close"));
        QCOMPARE(QAccessible::queryAccessibleInterface(&button)->text(QAccessible::Name),
                 QStringLiteral("Close"));
    }
};

QTEST_MAIN(TestPaintedButton)
#include "test_painted_button.moc"
