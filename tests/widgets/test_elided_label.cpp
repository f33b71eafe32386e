/*
 * Checks that a label too narrow for its text reports itself as elided and offers the whole text
 * as its tool tip, while the accessible name holds the full text either way. Widths are measured
 * with the label's own font, so the cases do not depend on which font the machine has.
 */
#include "widgets/elided_label.h"

#include <QTest>

using kelvor::ElidedLabel;

class TestElidedLabel : public QObject {
    Q_OBJECT

private slots:
    void cutTextShowsInFullOnHover_data() {
        QTest::addColumn<int>("extraWidth");
        QTest::addColumn<bool>("elided");
        QTest::newRow("wide enough") << 20 << false;
        // The boundary: a label exactly as wide as its text must not cut it yet.
        QTest::newRow("exactly wide enough") << 0 << false;
        QTest::newRow("too narrow") << -30 << true;
    }

    void cutTextShowsInFullOnHover() {
        QFETCH(int, extraWidth);
        QFETCH(bool, elided);
        const QString text = QStringLiteral("Share ID or QR code to allow remote access to this device");
        ElidedLabel label(text);
        label.resize(label.fontMetrics().horizontalAdvance(text) + extraWidth, label.sizeHint().height());
        label.show();
        QVERIFY(QTest::qWaitForWindowExposed(&label));
        QCOMPARE(label.isElided(), elided);
        QCOMPARE(label.toolTip(), elided ? text : QString());
        QCOMPARE(label.accessibleName(), text);
    }

    // The label is resized only once, to suit its first text, so every later change of isElided()
    // has to come from setText() alone.
    void followsTextChangesAtTheSameWidth() {
        ElidedLabel label(QStringLiteral("Connecting..."));
        label.resize(label.sizeHint());
        QVERIFY(!label.isElided());
        label.setText(QStringLiteral("Connecting... to a server with a much longer name"));
        QVERIFY(label.isElided());
        label.setText(QStringLiteral("Ready"));
        QVERIFY(!label.isElided());
        QCOMPARE(label.toolTip(), QString());
    }
};

QTEST_MAIN(TestElidedLabel)
#include "test_elided_label.moc"
