/*
 * Checks that a spinner runs only while it can be seen and animations are on. The duration factor
 * is shared by the whole process, so each test sets its own before showing a spinner.
 */
#include "theme/animation.h"
#include "widgets/spinner.h"

#include <QTest>

using kelvor::Spinner;

class TestSpinner : public QObject {
    Q_OBJECT

private slots:
    void turnsOnlyWhileVisible() {
        kelvor::Animation::setDurationFactor(1.0);
        QWidget window;
        auto* spinner = new Spinner(kelvor::palette::accentCyan, 24, &window);
        // The spinner's window is not shown yet, so it has not started.
        QVERIFY(!spinner->isSpinning());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(spinner->isSpinning());

        // Hidden directly or through its window, it costs nothing.
        spinner->hide();
        QVERIFY(!spinner->isSpinning());
        spinner->show();
        QVERIFY(spinner->isSpinning());
        window.hide();
        // The spinner was not hidden itself; hiding its window has to stop it too.
        QVERIFY(!spinner->isSpinning());
    }

    void standsStillWithAnimationsOff() {
        kelvor::Animation::setDurationFactor(0);
        Spinner spinner;
        spinner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&spinner));
        QVERIFY(!spinner.isSpinning());
    }
};

QTEST_MAIN(TestSpinner)
#include "test_spinner.moc"
