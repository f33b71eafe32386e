/*
 * Checks, without widgets, network or files, how the two typed texts become a host and a port and
 * which sentences follow from them. Each row goes through fromFields once, and the resulting form
 * is asked for its confirmation and its refusal. The two are independent: a refused form still
 * builds a confirmation text, so it is up to the caller to ask for the refusal first.
 */
#include "screens/sections/settings/signal_server_form.h"

#include <QTest>

using kelvor::SignalServerForm;

class TestSignalServerForm : public QObject {
    Q_OBJECT

private slots:
    void fromFields_data();
    void fromFields();
    void unsavedNoticeNamesTheFile();
};

// The expected port is what the form holds, not what may be stored; only an empty refusal column
// marks a row as acceptable.
void TestSignalServerForm::fromFields_data() {
    QTest::addColumn<QString>("hostText");
    QTest::addColumn<QString>("portText");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("refusal");  // empty: the form may be stored

    // A port that cannot be read as a whole number becomes 4001 and is not refused. The same goes
    // for the empty, blank and fraction rows.
    QTest::newRow("letters") << "h"
                             << "abc"
                             << "h" << 4001 << "Signaling server updated to h:4001 (Reconnecting...)"
                             << "";
    QTest::newRow("empty") << "h"
                           << ""
                           << "h" << 4001 << "Signaling server updated to h:4001 (Reconnecting...)"
                           << "";
    QTest::newRow("only blanks") << "h"
                                 << "   "
                                 << "h" << 4001 << "Signaling server updated to h:4001 (Reconnecting...)"
                                 << "";
    // Both texts are trimmed, and the message is built from the trimmed values.
    QTest::newRow("blanks around") << "  192.168.100.200 "
                                   << " 8080 "
                                   << "192.168.100.200" << 8080
                                   << "Signaling server updated to 192.168.100.200:8080 (Reconnecting...)"
                                   << "";
    // A number that can be read but lies outside 1 to 65535 is kept as typed, neither clamped nor
    // replaced by 4001, and leads to a refusal.
    QTest::newRow("above range") << "h"
                                 << "70000"
                                 << "h" << 70000 << "Signaling server updated to h:70000 (Reconnecting...)"
                                 << "Enter a port from 1 to 65535.";
    QTest::newRow("negative") << "h"
                              << "-1"
                              << "h" << -1 << "Signaling server updated to h:-1 (Reconnecting...)"
                              << "Enter a port from 1 to 65535.";
    // The sign is accepted as part of the number, so +4002 gives 4002.
    QTest::newRow("plus sign") << "h"
                               << "+4002"
                               << "h" << 4002 << "Signaling server updated to h:4002 (Reconnecting...)"
                               << "";
    QTest::newRow("fraction") << "h"
                              << "40.5"
                              << "h" << 4001 << "Signaling server updated to h:4001 (Reconnecting...)"
                              << "";
    // 99999999999 is beyond the int maximum of 2147483647, so it counts as unreadable and becomes
    // 4001. That is why it is accepted while the much smaller 70000 is refused.
    QTest::newRow("too large to hold")
        << "h"
        << "99999999999"
        << "h" << 4001 << "Signaling server updated to h:4001 (Reconnecting...)"
        << "";
    // An empty host has no fallback, unlike the port: it stays empty and is refused even though
    // 4001 is fine.
    QTest::newRow("empty host") << ""
                                << "4001"
                                << "" << 4001 << "Signaling server updated to :4001 (Reconnecting...)"
                                << "Enter a signaling server host.";
    QTest::newRow("lowest port") << "h"
                                 << "1"
                                 << "h" << 1 << "Signaling server updated to h:1 (Reconnecting...)"
                                 << "";
    QTest::newRow("highest port") << "h"
                                  << "65535"
                                  << "h" << 65535 << "Signaling server updated to h:65535 (Reconnecting...)"
                                  << "";
    // Zero is a readable number, so it does not turn into 4001; it lies just below the range and
    // is refused.
    QTest::newRow("zero") << "h"
                          << "0"
                          << "h" << 0 << "Signaling server updated to h:0 (Reconnecting...)"
                          << "Enter a port from 1 to 65535.";
    // One above the highest port, which pins the limit together with the 65535 row.
    QTest::newRow("just above range")
        << "h"
        << "65536"
        << "h" << 65536 << "Signaling server updated to h:65536 (Reconnecting...)"
        << "Enter a port from 1 to 65535.";
}

void TestSignalServerForm::fromFields() {
    QFETCH(QString, hostText);
    QFETCH(QString, portText);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, message);
    QFETCH(QString, refusal);
    const auto form = SignalServerForm::fromFields(hostText, portText);
    QCOMPARE(form.host, host);
    QCOMPARE(form.port, port);
    QCOMPARE(form.confirmation(), message);
    // No refusal becomes a null QString, which compares equal to the empty text in the table.
    QCOMPARE(form.refusal().value_or(QString()), refusal);
}

// The notice uses the trimmed host and repeats the path exactly as it was passed in. Nothing is
// written, so the path need not exist.
void TestSignalServerForm::unsavedNoticeNamesTheFile() {
    const auto form = SignalServerForm::fromFields(QStringLiteral(" 10.0.0.5 "), QStringLiteral("4002"));
    QCOMPARE(
        form.unsavedNotice(QStringLiteral("/home/desk/Kelvor/identity.json")),
        QStringLiteral("Signaling server set to 10.0.0.5:4002 until Kelvor Atrium closes. It could not be "
                       "saved to /home/desk/Kelvor/identity.json."));
}

// A QCoreApplication is enough, since no widget is created, so this test also runs without a
// display.
QTEST_GUILESS_MAIN(TestSignalServerForm)
#include "test_signal_server_form.moc"
