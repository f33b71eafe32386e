/*
 * Drives a modal host over a real, active window and checks how panels open, stack, hold the
 * focus, get their size and close. For each test function and data row, init() builds a new window
 * with a focused field outside the host, and cleanup() deletes that window. Panels are made
 * without a parent and handed to open(). A closed panel leaves count() at once, while its deletion
 * may come later, so tests wait for that.
 */
#include "theme/animation.h"
#include "widgets/modal_host.h"
#include "widgets/transient_messages.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using kelvor::ModalHost;

namespace {

enum class Dismissal { BackdropClick, Escape };

// A panel of two fields and a button that closes its own panel.
QWidget* makePanel(const QString& name, QSize size = QSize(300, 200)) {
    // No parent is given, since open() places the panel on a backdrop, which tests then reach
    // through parentWidget().
    auto* panel = new QWidget;
    panel->setObjectName(name);
    panel->setFixedSize(size);
    auto* column = new QVBoxLayout(panel);
    // Qt's default Tab order follows creation, so the focus test depends on this order: first,
    // second, close.
    for (const QString& field : {QStringLiteral("first"), QStringLiteral("second")}) {
        auto* edit = new QLineEdit(panel);
        edit->setObjectName(field);
        column->addWidget(edit);
    }
    auto* closeButton = new QPushButton(QStringLiteral("Close"), panel);
    closeButton->setObjectName(QStringLiteral("close"));
    // The panel is the context object, so the connection ends with it. closePanel() needs only the
    // panel, so the button does not have to know the host.
    QObject::connect(closeButton, &QPushButton::clicked, panel, [panel] { ModalHost::closePanel(panel); });
    column->addWidget(closeButton);
    return panel;
}

// Searches only the given panel, so the equal field names of stacked panels do not mix; null when
// there is no such field.
QLineEdit* field(QWidget* panel, const char* name) {
    return panel->findChild<QLineEdit*>(QString::fromLatin1(name));
}

}  // namespace

Q_DECLARE_METATYPE(Dismissal)

class TestModalHost : public QObject {
    Q_OBJECT

private slots:
    // Tests compare focus, geometry and pixels straight after open() and close(), so no animation
    // may still be running then.
    void initTestCase() { kelvor::Animation::setDurationFactor(0); }

    void init() {
        m_window = new QWidget;
        m_window->resize(900, 700);
        m_outside = new QLineEdit(m_window);
        m_outside->setObjectName(QStringLiteral("outside"));
        m_host = new ModalHost(m_window);
        m_window->show();
        // Qt reports a focus widget only for the active window, so the window has to be active
        // before the field's focus can be checked.
        QApplication::setActiveWindow(m_window);
        QVERIFY(QTest::qWaitForWindowActive(m_window));
        m_outside->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), m_outside);
    }

    void cleanup() { delete m_window; }

    void dismissOnlyWhenAllowed_data() {
        QTest::addColumn<Dismissal>("dismissal");
        QTest::addColumn<bool>("dismissible");
        QTest::newRow("backdrop click, dismissible") << Dismissal::BackdropClick << true;
        QTest::newRow("backdrop click, not dismissible") << Dismissal::BackdropClick << false;
        QTest::newRow("Esc, dismissible") << Dismissal::Escape << true;
        QTest::newRow("Esc, not dismissible") << Dismissal::Escape << false;
    }

    void dismissOnlyWhenAllowed() {
        QFETCH(Dismissal, dismissal);
        QFETCH(bool, dismissible);
        // The QPointer turns null when the panel is deleted, so the test can watch for that
        // without holding a dangling pointer.
        QPointer<QWidget> panel = makePanel(QStringLiteral("panel"));
        m_host->open(panel, dismissible);
        QCOMPARE(m_host->count(), 1);

        // Clicks on the panel itself never close it.
        QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(m_host->count(), 1);

        if (dismissal == Dismissal::BackdropClick) {
            // The 300 x 200 panel sits in the middle of the 900 x 700 window, from about (300,
            // 250), so (10, 10) meets the backdrop alone.
            QWidget* backdrop = panel->parentWidget();
            QTest::mouseClick(backdrop, Qt::LeftButton, {}, QPoint(10, 10));
        } else {
            QTest::keyClick(field(panel, "first"), Qt::Key_Escape);
        }
        QCOMPARE(m_host->count(), dismissible ? 0 : 1);
        if (dismissible) {
            QTRY_VERIFY(panel.isNull());
            QVERIFY(!m_host->isVisible());
        }
    }

    void aPanelClosesItselfFromItsOwnButton() {
        QPointer<QWidget> panel = makePanel(QStringLiteral("panel"));
        // Opened as not dismissible, which must not keep the panel's own button from closing it.
        m_host->open(panel, false);
        QSignalSpy closed(m_host, &ModalHost::panelClosed);
        QTest::mouseClick(panel->findChild<QPushButton*>(QStringLiteral("close")), Qt::LeftButton);
        QCOMPARE(m_host->count(), 0);
        QCOMPARE(closed.count(), 1);
        // The close runs inside the button's own clicked signal, so the panel must outlive that
        // call; QTRY_VERIFY runs the event loop until it is gone.
        QTRY_VERIFY(panel.isNull());
    }

    void laterPanelsStackAboveAndCloseFirst() {
        // The lower panel spans about (150, 150) to (750, 550) and the upper one (300, 250) to
        // (600, 450), which leaves a strip of the lower one to click at (155, 155).
        QWidget* lower = makePanel(QStringLiteral("lower"), QSize(600, 400));
        QWidget* upper = makePanel(QStringLiteral("upper"), QSize(300, 200));
        m_host->open(lower, true);
        m_host->open(upper, true);
        QCOMPARE(m_host->count(), 2);
        QCOMPARE(m_host->topPanel(), upper);
        QCOMPARE(upper->geometry().center(), m_window->rect().center());

        // What lies under the window's centre is the upper panel, and a click beside it, still on
        // the lower one, only closes the upper one.
        QWidget* hit = m_window->childAt(m_window->rect().center());
        // childAt() returns the deepest child, which may be a control inside the panel, so both
        // answers count.
        QVERIFY(hit == upper || upper->isAncestorOf(hit));
        QTest::mouseClick(upper->parentWidget(), Qt::LeftButton, {},
                          lower->geometry().topLeft() + QPoint(5, 5));
        QCOMPARE(m_host->count(), 1);
        QCOMPARE(m_host->topPanel(), lower);

        // The key goes to whatever holds the focus, so this also needs the focus to have left the
        // closed upper panel.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QCOMPARE(m_host->count(), 0);
    }

    // However many panels are open, and whichever closes first, the window is dimmed once.
    void stackedBackdropsDimOnce() {
        QPalette white = m_window->palette();
        white.setColor(QPalette::Window, Qt::white);
        m_window->setPalette(white);
        m_window->setAutoFillBackground(true);
        // No panel reaches this corner, so a change of its colour between grabs comes from the
        // backdrops.
        const QPoint corner(5, 5);
        const auto shade = [this, corner] {
            return m_window->grab().toImage().pixelColor(corner);
        };
        const QColor undimmed = shade();
        QWidget* lowest = makePanel(QStringLiteral("lowest"));
        m_host->open(lowest, false);
        const QColor dimmed = shade();
        QVERIFY(dimmed.lightness() < undimmed.lightness());

        m_host->open(makePanel(QStringLiteral("middle")), false);
        m_host->open(makePanel(QStringLiteral("top")), false);
        QCOMPARE(shade(), dimmed);
        // The panel opened first goes first, so the dimming must not vanish along with its
        // backdrop while two others are still open.
        m_host->close(lowest);
        QCOMPARE(m_host->count(), 2);
        QCOMPARE(shade(), dimmed);
        m_host->close(m_host->topPanel());
        m_host->close(m_host->topPanel());
        QCOMPARE(shade(), undimmed);
    }

    void focusStaysInTheTopPanelAndComesBack() {
        QWidget* panel = makePanel(QStringLiteral("panel"));
        m_host->open(panel, true);
        QLineEdit* first = field(panel, "first");
        // Nothing here has set the focus, so open() must have moved it to the panel's first field.
        QCOMPARE(QApplication::focusWidget(), first);

        // Tab visits the panel's three controls and wraps; Shift+Tab wraps the other way.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), field(panel, "second"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("close"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), first);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("close"));

        // Focus sent below the backdrop by code comes straight back.
        m_outside->setFocus();
        QVERIFY(panel->isAncestorOf(QApplication::focusWidget()));

        m_host->close(panel);
        // Focus returns to the widget that had it before open(), which init() made the outside
        // field.
        QCOMPARE(QApplication::focusWidget(), m_outside);
    }

    void focusReturnsToTheLowerPanel() {
        QWidget* lower = makePanel(QStringLiteral("lower"), QSize(600, 400));
        m_host->open(lower, true);
        // Moved off the first field so that the last check can tell a restored focus from the one
        // a newly opened panel gets.
        field(lower, "second")->setFocus();
        QWidget* upper = makePanel(QStringLiteral("upper"));
        m_host->open(upper, true);
        QCOMPARE(QApplication::focusWidget(), field(upper, "first"));
        m_host->close(upper);
        QCOMPARE(QApplication::focusWidget(), field(lower, "second"));
    }

    void keepsItsSizeOrShrinksInsideTheMargins_data() {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("room to spare") << QSize(1200, 900) << QSize(1000, 680);
        // The margin is 24 pixels on each side: 1000 + 48 = 1048 and 680 + 48 = 728, the smallest
        // window that holds the whole panel.
        QTest::newRow("exactly fits") << QSize(1048, 728) << QSize(1000, 680);
        // This is the size init() already gave the window, so here the fit made by open() is what
        // counts: 900 - 48 = 852 and 700 - 48 = 652.
        QTest::newRow("too small") << QSize(900, 700) << QSize(852, 652);
    }

    void keepsItsSizeOrShrinksInsideTheMargins() {
        QFETCH(QSize, window);
        QFETCH(QSize, expected);
        auto* panel = new QWidget;
        // A fixed size is also a minimum size, so to shrink the panel the host has to override the
        // panel's own limits.
        panel->setFixedSize(1000, 680);
        m_host->open(panel, false);
        // Resizing after opening must re-fit the panel too.
        m_window->resize(window);
        // The window system may carry out a resize later, so the panel is measured only once the
        // window has its new size.
        QTRY_COMPARE(m_window->size(), window);
        QCOMPARE(panel->size(), expected);
        QCOMPARE(panel->geometry().center(), m_window->rect().center());
    }

    void aFixedWidthPanelGetsTheHeightItsWrappedTextNeeds() {
        auto* panel = new QWidget;
        // Only the width is fixed; the height has to follow from how the text wraps at 240 pixels.
        panel->setFixedWidth(240);
        auto* column = new QVBoxLayout(panel);
        auto* text =
            new QLabel(QStringLiteral("A remote device is requesting access to this computer, and this "
                                      "line goes on long enough to wrap over several lines."),
                       panel);
        text->setWordWrap(true);
        column->addWidget(text);
        m_host->open(panel, false);
        QCOMPARE(panel->width(), 240);
        QVERIFY(panel->height() >= panel->heightForWidth(240));
        // The label is checked too, since a panel that is tall enough does not prove that its text
        // got the room.
        QVERIFY(text->height() >= text->heightForWidth(text->width()));
    }

    void aPanelDeletedByItsOwnerLeavesTheStack() {
        QWidget* panel = makePanel(QStringLiteral("panel"));
        m_host->open(panel, true);
        // Deleted without close(), so the host has to notice the destruction itself; otherwise
        // topPanel() would return a dangling pointer.
        delete panel;
        QCOMPARE(m_host->count(), 0);
        QCOMPARE(m_host->topPanel(), nullptr);
    }

    void messagesStayAboveDialogs() {
        // The message is shown before the panel opens, so a backdrop simply raised to the top
        // would cover it.
        auto* messages = new kelvor::TransientMessages(m_window);
        messages->showMessage({.text = QStringLiteral("saved")});
        m_host->open(makePanel(QStringLiteral("panel")), true);
        QWidget* hit = m_window->childAt(messages->geometry().center());
        QVERIFY(hit == messages || messages->isAncestorOf(hit));
    }

    void foundFromInsideAPanel() {
        QWidget* panel = makePanel(QStringLiteral("panel"));
        m_host->open(panel, true);
        QCOMPARE(ModalHost::forWidget(field(panel, "first")), m_host);
        // The outside field's parent is the window, not the host, so walking up its parents alone
        // would never meet the host.
        QCOMPARE(ModalHost::forWidget(m_outside), m_host);
    }

private:
    QWidget* m_window = nullptr;
    QLineEdit* m_outside = nullptr;
    ModalHost* m_host = nullptr;
};

QTEST_MAIN(TestModalHost)
#include "test_modal_host.moc"
