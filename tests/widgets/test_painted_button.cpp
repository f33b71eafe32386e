/*
 * Drives the painted buttons with synthetic mouse, key and accessibility input, then measures how
 * their content fits. The behaviour tests count `clicked` signals and read state back both from
 * the button and from its accessible interface, so the two views have to agree. The layout tests
 * work on size hints, a rendered image and font metrics instead. A function ending in `_data`
 * builds the table for the test of the same name, which runs once per row and reads its columns
 * with QFETCH. Column names and types therefore have to match on both sides.
 */
#include "widgets/chip_button.h"
#include "widgets/filled_button.h"
#include "widgets/icon_button.h"
#include "widgets/switch_toggle.h"

#include <QAccessible>
#include <QFontMetricsF>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <memory>

using kelvor::PaintedButton;

namespace {

// Selects which concrete button makeButton builds, so one test body can run against all three
// classes through their common base.
enum class Kind { Filled, Icon, Chip };

// The caller owns the button, which has no parent and has not been shown.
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
    // Reached only by a value outside the three enumerators; the switch returns for each of them.
    return nullptr;
}

}  // namespace

// Table columns carry their values through Qt's meta-type system, which has to know Kind. The
// macro specialises a Qt template, so it stands at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Kind)

class TestPaintedButton : public QObject {
    Q_OBJECT

private slots:
    void keyboardActivates_data() {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<int>("key");
        for (const auto& [kind, name] : {std::pair{Kind::Filled, "filled"}, std::pair{Kind::Icon, "icon"},
                                         std::pair{Kind::Chip, "chip"}}) {
            // The key goes in as an int because a streamed value has to have exactly the type of
            // its column. Three kinds with three keys each make nine rows.
            QTest::addRow("%s, Space", name) << kind << int(Qt::Key_Space);
            QTest::addRow("%s, Return", name) << kind << int(Qt::Key_Return);
            QTest::addRow("%s, Enter", name) << kind << int(Qt::Key_Enter);
        }
    }

    // The key event is sent straight to the button, so no window or real focus is needed. Reaching
    // the button with Tab is covered separately by the focus policy check.
    void keyboardActivates() {
        QFETCH(Kind, kind);
        QFETCH(int, key);
        const auto button = makeButton(kind);
        QVERIFY(button->focusPolicy() & Qt::TabFocus);
        QSignalSpy clicked(button.get(), &QAbstractButton::clicked);
        QTest::keyClick(button.get(), static_cast<Qt::Key>(key));
        QCOMPARE(clicked.count(), 1);
    }

    // The mouse, the keys and a screen reader's press or toggle all click: the owner hears one
    // `clicked`, a switch turns, and a chip lit by its owner stays as the owner left it.
    void everyWayClicks_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("way");
        QTest::addColumn<bool>("checkedAfter");
        const QStringList ways{"mouse", "Space", "Return", "press", "toggle"};
        for (const QString& way : ways) {
            QTest::addRow("switch, %s", qPrintable(way)) << "switch" << way << true;
            QTest::addRow("chip lit by its owner, %s", qPrintable(way)) << "owned chip" << way << false;
            // A plain chip is not checkable and gets no toggle row. That leaves five rows each for
            // the switch and the owned chip, and four for the plain chip.
            if (way != QLatin1String("toggle")) {
                QTest::addRow("plain chip, %s", qPrintable(way)) << "chip" << way << false;
            }
        }
    }

    // Both kinds of control start unchecked. One click turns the switch on, while an owned chip
    // still reads unchecked afterwards, because only its owner changes that state.
    void everyWayClicks() {
        QFETCH(QString, control);
        QFETCH(QString, way);
        QFETCH(bool, checkedAfter);
        QWidget window;
        PaintedButton* button = nullptr;
        if (control == QLatin1String("switch")) {
            button = new kelvor::SwitchToggle(&window);
        } else {
            button = new kelvor::ChipButton(QStringLiteral("Linux (2)"), {}, &window);
            if (control == QLatin1String("owned chip")) {
                button->setCheckedByOwner();
            }
        }
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QSignalSpy clicked(button, &QAbstractButton::clicked);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
        // The switch and the owned chip report themselves as checkable to screen readers; the
        // plain chip does not.
        QCOMPARE(accessible->state().checkable, control != QLatin1String("chip"));
        if (way == QLatin1String("mouse")) {
            QTest::mouseClick(button, Qt::LeftButton);
        } else if (way == QLatin1String("Space")) {
            QTest::keyClick(button, Qt::Key_Space);
        } else if (way == QLatin1String("Return")) {
            QTest::keyClick(button, Qt::Key_Return);
        } else {
            const QString action = way == QLatin1String("press") ? QAccessibleActionInterface::pressAction()
                                                                 : QAccessibleActionInterface::toggleAction();
            // The action has to be offered by name before it is invoked, since a screen reader
            // picks from this list.
            QVERIFY(accessible->actionInterface()->actionNames().contains(action));
            accessible->actionInterface()->doAction(action);
        }
        // Exactly one signal is expected: a count of 2 would mean that one input was handled
        // twice, for instance by both the key handler and the base class.
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(button->isChecked(), checkedAfter);
        QCOMPARE(accessible->state().checked, checkedAfter);

        // Disabled, nothing clicks.
        button->setEnabled(false);
        accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        // The count still holds the click made while enabled, so 1 here means that the disabled
        // press added nothing.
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
        // A space follows the ampersand in the label, so Alt+Space is the key a mnemonic would
        // claim. It is sent to the window, not the button, so only a shortcut could cause a click.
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
        // Changing the hint has to update the tooltip and the accessible name together, as an icon
        // alone gives a screen reader nothing to read.
        button.setHoverHint(QStringLiteral("Close"));
        QCOMPARE(button.toolTip(), QStringLiteral("Close"));
        QCOMPARE(QAccessible::queryAccessibleInterface(&button)->text(QAccessible::Name),
                 QStringLiteral("Close"));
    }

    // Given a share of a row narrower than its content, a filled button scales the content down
    // inside its edges instead of cutting it off.
    void filledButtonContentStaysInside_data() {
        QTest::addColumn<QString>("trailingIcon");
        QTest::addColumn<double>("widthShare");  // of the size hint
        QTest::newRow("natural width") << QString() << 1.0;
        QTest::newRow("half width") << QString() << 0.5;
        QTest::newRow("a third, trailing arrow") << QStringLiteral("arrow_drop_down") << 0.33;
    }

    void filledButtonContentStaysInside() {
        QFETCH(QString, trailingIcon);
        QFETCH(double, widthShare);
        kelvor::FilledButton button(QStringLiteral("Connect to the remote desk"), QStringLiteral("near_me"),
                                    kelvor::FilledButton::Size::Small);
        const int plainWidth = button.sizeHint().width();
        button.setTrailingIcon(trailingIcon);
        // Compares two truths: the size hint grows when a trailing icon is set and stays as it was
        // when there is none.
        QCOMPARE(button.sizeHint().width() > plainWidth, !trailingIcon.isEmpty());
        // With no fill, and white content on a black image, a bright pixel can only come from the
        // content.
        button.setFill(Qt::transparent);
        button.setTextColour(Qt::white);
        // The share is taken after the trailing icon is set, so it applies to the wider hint. A
        // hint of 200 at 0.33 gives 66 pixels.
        button.resize(static_cast<int>(button.sizeHint().width() * widthShare), button.sizeHint().height());

        QImage shown(button.size(), QImage::Format_RGB32);
        shown.fill(Qt::black);
        // Leaving out DrawWindowBackground keeps the widget's background from covering the black
        // image.
        button.render(&shown, QPoint(), QRegion(), QWidget::DrawChildren);
        const auto columnPainted = [&shown](int x) {
            for (int y = 0; y < shown.height(); ++y) {
                // Greys up to 40 count as unpainted, so a faint antialiased fringe does not fail
                // an edge column.
                if (qGray(shown.pixel(x, y)) > 40) {
                    return true;
                }
            }
            return false;
        };
        // The four outermost columns on each side have to stay dark: in an image 100 wide, 0 to 3
        // and 96 to 99.
        for (int x :
             {0, 1, 2, 3, shown.width() - 4, shown.width() - 3, shown.width() - 2, shown.width() - 1}) {
            QVERIFY2(!columnPainted(x), qPrintable(QString::number(x)));
        }
        // Without this check, a button that painted nothing at all would pass the edge test.
        QVERIFY(columnPainted(shown.width() / 2));
    }

    // A chip is as wide as its text's exact advance, so the text is never cut at its own size.
    void chipFitsItsText_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("address") << QStringLiteral("10.0.0.30");
        QTest::newRow("words") << QStringLiteral("Ready for connections");
        QTest::newRow("short") << QStringLiteral("Backup");
    }

    void chipFitsItsText() {
        QFETCH(QString, text);
        for (const int pixelSize : {11, 12, 13}) {
            kelvor::PillLook look;
            look.pixelSize = pixelSize;
            const double exact = QFontMetricsF(look.font()).horizontalAdvance(text);
            // The advance is fractional, so it is compared as a double. A text 63.4 wide needs a
            // pill of at least 83.4; rounding the advance down would fail here.
            QVERIFY(look.sizeFor(text).width() - 2 * 10 >= exact);
        }
    }
};

QTEST_MAIN(TestPaintedButton)
#include "test_painted_button.moc"
