#include "protocol/connection_address.h"

#include <QTest>

namespace {

QString address(const QString& host, int port, const QString& deskId, const QString& name) {
    return QString::fromStdString(kelvor::protocol::connectionAddress(
        host.toStdString(), port, deskId.toStdString(), name.toStdString()));
}

}  // namespace

class TestConnectionAddress : public QObject {
    Q_OBJECT

private slots:
    void buildsTheAddress_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("deskId");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");

        const QString id = QStringLiteral("824631908");
        const QString pc = QStringLiteral("Office-PC");
        const QString query = QStringLiteral("/desktop?deskId=824631908&name=Office-PC&os=windows");
        QTest::newRow("loopback, own port")
            << "127.0.0.1" << 4001 << id << pc << "ws://127.0.0.1:4001" + query;
        QTest::newRow("local literal on 443 is secure")
            << "192.168.1.25" << 443 << id << pc << "wss://192.168.1.25" + query;
        QTest::newRow("loopback on 443 is secure")
            << "127.0.0.1" << 443 << id << pc << "wss://127.0.0.1" + query;
        QTest::newRow("remote, other port")
            << "signal.example.com" << 8443 << id << pc << "wss://signal.example.com:8443" + query;
        QTest::newRow("remote on 80 drops the port")
            << "signal.example.com" << 80 << id << pc << "wss://signal.example.com" + query;
        QTest::newRow("localhost on 80") << "localhost" << 80 << id << pc << "ws://localhost" + query;
        QTest::newRow("10. literal") << "10.0.0.7" << 4001 << id << pc << "ws://10.0.0.7:4001" + query;
        QTest::newRow("172. literal is not local")
            << "172.16.0.4" << 4001 << id << pc << "wss://172.16.0.4:4001" + query;
        // Host names that only look like private addresses are never dialled in clear text.
        QTest::newRow("name starting 10.")
            << "10.example.net" << 4001 << id << pc << "wss://10.example.net:4001" + query;
        QTest::newRow("name starting 192.")
            << "192.168.example.org" << 4001 << id << pc << "wss://192.168.example.org:4001" + query;
        QTest::newRow("loopback prefix of a name")
            << "127.0.0.1.nip.example" << 4001 << id << pc << "wss://127.0.0.1.nip.example:4001" + query;
        QTest::newRow("part above 255")
            << "10.0.0.256" << 4001 << id << pc << "wss://10.0.0.256:4001" + query;
        QTest::newRow("three parts") << "10.0.1" << 4001 << id << pc << "wss://10.0.1:4001" + query;
        QTest::newRow("localhost is exact")
            << "LOCALHOST" << 4001 << id << pc << "wss://LOCALHOST:4001" + query;

        QTest::newRow("Desk ID loses its spaces")
            << "127.0.0.1" << 4001 << "824 631 908" << pc << "ws://127.0.0.1:4001" + query;
        QTest::newRow("Desk ID cannot add query keys")
            << "127.0.0.1" << 4001 << "1&os=linux#x" << pc
            << "ws://127.0.0.1:4001/desktop?deskId=1%26os%3Dlinux%23x&name=Office-PC&os=windows";
        QTest::newRow("name with space and non-ASCII letter")
            << "127.0.0.1" << 4001 << id << QStringLiteral("B\u00fcro PC")
            << "ws://127.0.0.1:4001/desktop?deskId=824631908&name=B%C3%BCro%20PC&os=windows";
        QTest::newRow("unreserved marks stay, reserved ones are encoded")
            << "127.0.0.1" << 4001 << id << "a-_.!~*'()z&=?/+%:@#"
            << "ws://127.0.0.1:4001/"
               "desktop?deskId=824631908&name=a-_.!~*'()z%26%3D%3F%2F%2B%25%3A%40%23&os=windows";
    }

    void buildsTheAddress() {
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, deskId);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(address(host, port, deskId, name), expected);
    }
};

QTEST_GUILESS_MAIN(TestConnectionAddress)
#include "test_connection_address.moc"
