// In the window at its least size, every control of every section can be reached: nothing
// around it cuts it off, and it lies in the view, or the page's bars bring it in.
#include "app/kelvor_desktop_app.h"
#include "screens/desktop_shell.h"
#include "services/device_identity.h"
#include "services/signaling_service.h"
#include "support/test_environment.h"
#include "theme/animation.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDebug>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using namespace kelvor;

namespace {

// Why a person cannot reach the control, or nothing when they can.
QString unreachable(QWidget* control, QWidget* section) {
    auto* scroll = section->findChild<QScrollArea*>();
    QWidget* page = scroll != nullptr ? scroll->widget() : section;
    for (QWidget* around = control->parentWidget(); around != nullptr; around = around->parentWidget()) {
        const QRect placed(control->mapTo(around, QPoint(0, 0)), control->size());
        if (!around->rect().contains(placed)) {
            return QStringLiteral("cut by %1 (%2): at %3,%4 %5x%6 in %7x%8")
                .arg(around->objectName(), QLatin1String(around->metaObject()->className()))
                .arg(placed.x())
                .arg(placed.y())
                .arg(placed.width())
                .arg(placed.height())
                .arg(around->width())
                .arg(around->height());
        }
        if (around == page) {
            break;
        }
    }
    if (scroll != nullptr) {
        const QRect placed(control->mapTo(page, QPoint(0, 0)), control->size());
        if (placed.right() >= scroll->viewport()->width() && !scroll->horizontalScrollBar()->isVisible()) {
            return QStringLiteral("beyond the view's right edge (%1 of %2) with no sideways bar")
                .arg(placed.right())
                .arg(scroll->viewport()->width());
        }
        if (placed.bottom() >= scroll->viewport()->height() && !scroll->verticalScrollBar()->isVisible()) {
            return QStringLiteral("below the view with no bar");
        }
    }
    return {};
}

}  // namespace

class TestNarrowWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        Animation::setDurationFactor(0.0);
        // The program's own look: its style sheet widens some controls.
        KelvorDesktopApp::applyApplicationSettings();
    }

    void everyControlIsReachable() {
        test::TemporaryAppData appData;
        appData.seedIdentity(QStringLiteral("824631908"), 9);
        DeviceIdentity identity;
        SignalingService signaling;
        signaling.setLogSink([](const QString&) {});
        KelvorDesktopApp window(new DesktopShell(identity, signaling));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Every section laid out wide first: what a wide window arranged must give way when it narrows.
        for (int index = 0; index < DesktopShell::kSectionCount; ++index) {
            window.shell()->select(index);
            QTest::qWait(20);
        }
        window.resize(window.minimumSize());
        QTRY_COMPARE(window.size(), QSize(720, 520));

        QStringList found;
        QStringList sideways;
        int controls = 0;
        for (int index = 0; index < DesktopShell::kSectionCount; ++index) {
            window.shell()->select(index);
            QWidget* section = window.shell()->section(index);
            QTest::qWait(50);
            // Every page reflows to the width: none needs its sideways bar.
            if (auto* scroll = section->findChild<QScrollArea*>();
                scroll && scroll->horizontalScrollBar()->isVisible()) {
                sideways << section->objectName();
            }
            for (QWidget* control : section->findChildren<QWidget*>()) {
                if (!control->isVisible() || !(qobject_cast<QAbstractButton*>(control) != nullptr ||
                                               qobject_cast<QLineEdit*>(control) != nullptr ||
                                               qobject_cast<QComboBox*>(control) != nullptr)) {
                    continue;
                }
                ++controls;
                if (const QString why = unreachable(control, section); !why.isEmpty()) {
                    found << QStringLiteral("%1/%2 (%3): %4")
                                 .arg(section->objectName(), control->objectName(), control->accessibleName(),
                                      why);
                }
            }
        }
        // One line each: a message of QVERIFY2 would be cut short.
        for (const QString& line : found) {
            qWarning().noquote() << line;
        }
        QVERIFY2(found.isEmpty(), qPrintable(QStringLiteral("%1 controls out of reach").arg(found.size())));
        QCOMPARE(sideways, QStringList());
        QVERIFY2(controls >= 80, qPrintable(QString::number(controls)));
    }
};

QTEST_MAIN(TestNarrowWindow)
#include "test_narrow_window.moc"
