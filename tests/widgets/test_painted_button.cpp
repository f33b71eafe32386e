#include "widgets/chip_button.h"
#include "widgets/gradient_button.h"
#include "widgets/icon_button.h"

#include <QAccessible>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using kelvor::PaintedButton;

namespace {

enum class Kind { Gradient, Icon, Chip };

std::unique_ptr<PaintedButton> makeButton(Kind kind) {
    switch (kind) {
        case Kind::Gradient:
            return std::make_unique<kelvor::GradientButton>(QStringLiteral("Connect"),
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
        for (const auto& [kind, name] : {std::pair{Kind::Gradient, "gradient"}, std::pair{Kind::Icon, "icon"},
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
