#include "screens/sections/signal_server_form.h"

#include <QTest>

using kelvor::SignalServerForm;

class TestSignalServerForm : public QObject {
    Q_OBJECT

private slots:
    void fromFields_data();
    void fromFields();
};

void TestSignalServerForm::fromFields_data() {
    QTest::addColumn<QString>("hostText");
    QTest::addColumn<QString>("portText");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("message");

    QTest::newRow("letters") << "h"
                             << "abc"
                             << "h" << 4001 << "Signaling server updated to h:4001 (Reconnecting...)";
    QTest::newRow("empty") << "h"
                           << ""
                           << "h" << 4001 << "Signaling server updated to h:4001 (Reconnecting...)";
    QTest::newRow("only blanks") << "h"
                                 << "   "
                                 << "h" << 4001 << "Signaling server updated to h:4001 (Reconnecting...)";
    QTest::newRow("blanks around") << "  192.168.100.200 "
                                   << " 8080 "
                                   << "192.168.100.200" << 8080
                                   << "Signaling server updated to 192.168.100.200:8080 (Reconnecting...)";
    QTest::newRow("above range kept")
        << "h"
        << "70000"
        << "h" << 70000 << "Signaling server updated to h:70000 (Reconnecting...)";
    QTest::newRow("negative kept") << "h"
                                   << "-1"
                                   << "h" << -1 << "Signaling server updated to h:-1 (Reconnecting...)";
    QTest::newRow("plus sign") << "h"
                               << "+4002"
                               << "h" << 4002 << "Signaling server updated to h:4002 (Reconnecting...)";
    QTest::newRow("fraction") << "h"
                              << "40.5"
                              << "h" << 4001 << "Signaling server updated to h:4001 (Reconnecting...)";
    QTest::newRow("too large to hold")
        << "h"
        << "99999999999"
        << "h" << 4001 << "Signaling server updated to h:4001 (Reconnecting...)";
    QTest::newRow("empty host") << ""
                                << "4001"
                                << "" << 4001 << "Signaling server updated to :4001 (Reconnecting...)";
}

void TestSignalServerForm::fromFields() {
    QFETCH(QString, hostText);
    QFETCH(QString, portText);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, message);
    const auto form = SignalServerForm::fromFields(hostText, portText);
    QCOMPARE(form.host, host);
    QCOMPARE(form.port, port);
    QCOMPARE(form.confirmation(), message);
}

QTEST_GUILESS_MAIN(TestSignalServerForm)
#include "test_signal_server_form.moc"
