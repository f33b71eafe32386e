#include "screens/sections/connect_request.h"

#include <QTest>

using kelvor::resolveConnectRequest;

class TestConnectRequest : public QObject {
    Q_OBJECT

private slots:
    void resolves_data();
    void resolves();
    void blankTargetIsRefused_data();
    void blankTargetIsRefused();
    void favoriteFromField();
};

void TestConnectRequest::resolves_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("selected");
    QTest::addColumn<QString>("overrideTarget");  // "-" means absent
    QTest::addColumn<QString>("overrideType");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("protocol");

    QTest::newRow("grouped id with blanks") << "  824 631 908 \t" << 0 << "-"
                                            << "-"
                                            << "Desk 824 631 908"
                                            << "824 631 908"
                                            << "Remote Desktop";
    QTest::newRow("ip with ssh") << "192.168.1.25" << 1 << "-"
                                 << "-"
                                 << "Desk 192.168.1.25"
                                 << "192.168.1.25"
                                 << "SSH Terminal";
    QTest::newRow("sftp label differs") << "x" << 2 << "-"
                                        << "-"
                                        << "Desk x"
                                        << "x"
                                        << "SFTP File Transfer";
    QTest::newRow("override target") << "ignored" << 0 << " Dev-PC "
                                     << "-"
                                     << "Desk Dev-PC"
                                     << "Dev-PC"
                                     << "Remote Desktop";
    QTest::newRow("override type") << "x" << 0 << "-"
                                   << "SSH Terminal"
                                   << "Desk x"
                                   << "x"
                                   << "SSH Terminal";
    QTest::newRow("non-ascii kept") << "Bürо-ПК 東京" << 0 << "-"
                                    << "-"
                                    << "Desk Bürо-ПК 東京"
                                    << "Bürо-ПК 東京"
                                    << "Remote Desktop";
}

void TestConnectRequest::resolves() {
    QFETCH(QString, field);
    QFETCH(int, selected);
    QFETCH(QString, overrideTarget);
    QFETCH(QString, overrideType);
    QFETCH(QString, target);
    QFETCH(QString, ip);
    QFETCH(QString, protocol);
    const auto optional = [](const QString& text) {
        return text == QLatin1String("-") ? std::nullopt : std::optional<QString>(text);
    };

    const auto inputs = resolveConnectRequest(field, static_cast<kelvor::protocol::AccessKind>(selected),
                                              optional(overrideTarget), optional(overrideType));
    QVERIFY(inputs);
    QCOMPARE(inputs->target, target);
    QCOMPARE(inputs->ip, ip);
    QCOMPARE(inputs->protocol, protocol);
    QVERIFY(!inputs->sessionId);
    QVERIFY(!inputs->isHost);
    QVERIFY(!inputs->isIncoming);
}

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
