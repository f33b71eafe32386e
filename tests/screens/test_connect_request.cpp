/*
 * Drives two text rules of the connect form as plain functions, with no window: turning the field
 * or an override into a request, and trimming the field into a favorite name. Blank input must
 * give an empty optional in both.
 */
#include "screens/sections/connect/connect_request.h"

#include <QTest>

using kelvor::resolveConnectRequest;

class TestConnectRequest : public QObject {
    Q_OBJECT

private slots:
    void blankTargetIsRefused_data();
    void blankTargetIsRefused();
    void favoriteFromField();
};

void TestConnectRequest::blankTargetIsRefused_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("overrideTarget");
    QTest::newRow("empty") << ""
                           << "-";
    QTest::newRow("only blanks") << " \t  "
                                 << "-";
    QTest::newRow("blank override beats a filled field") << "824631908"
                                                         << "   ";
}

void TestConnectRequest::blankTargetIsRefused() {
    QFETCH(QString, field);
    QFETCH(QString, overrideTarget);
    // "-" marks a row with no override, while a blank override is still passed on as one: it must
    // be refused, not replaced by the field's 824631908.
    const std::optional<QString> override =
        overrideTarget == QLatin1String("-") ? std::nullopt : std::optional<QString>(overrideTarget);
    QVERIFY(!resolveConnectRequest(field, kelvor::protocol::AccessKind::RemoteDesktop, override));
}

void TestConnectRequest::favoriteFromField() {
    QCOMPARE(kelvor::favoriteFromField(QStringLiteral("  Dev-PC ")),
             std::optional<QString>(QStringLiteral("Dev-PC")));
    QVERIFY(!kelvor::favoriteFromField(QStringLiteral("   ")));
}

QTEST_GUILESS_MAIN(TestConnectRequest)
#include "test_connect_request.moc"
