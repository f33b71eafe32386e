#include <QTest>

#include "registration_request.h"

using kelvor::signal::parseRegistrationRequest;

class RegistrationRequestTest : public QObject {
    Q_OBJECT

private slots:
    void parse_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("deskId");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("refused");

        QTest::newRow("as the client sends it") << "/desktop?deskId=824631908&name=Office%20PC&os=windows"
                                                << "824631908"
                                                << "Office PC" << false;
        QTest::newRow("UTF-8 name") << "/desktop?deskId=1&name=%C3%A9t%C3%A9"
                                    << "1"
                                    << "été" << false;
        QTest::newRow("plus stays a plus") << "/desktop?deskId=1&name=a+b"
                                           << "1"
                                           << "a+b" << false;
        QTest::newRow("no name") << "/desktop?deskId=1"
                                 << "1"
                                 << "Remote Device" << false;
        QTest::newRow("name that is all control characters") << "/desktop?deskId=1&name=%0A%09"
                                                             << "1"
                                                             << "Remote Device" << false;
        QTest::newRow("invalid UTF-8 dropped") << "/desktop?deskId=1&name=%FFa%C3b%E2%82"
                                               << "1"
                                               << "ab" << false;
        QTest::newRow("overlong and surrogate dropped") << "/desktop?deskId=1&name=%C0%AFx%ED%A0%80"
                                                        << "1"
                                                        << "x" << false;
        QTest::newRow("control characters dropped") << "/desktop?deskId=1&name=a%0D%0Ab%1B%7F%C2%85c"
                                                    << "1"
                                                    << "abc" << false;
        QTest::newRow("name capped at 128 bytes")
            << "/desktop?deskId=1&name=" + QString(200, 'n') << "1" << QString(128, 'n') << false;
        QTest::newRow("cap does not split a character")
            << "/desktop?deskId=1&name=" + QString(127, 'n') + "%C3%A9"
            << "1" << QString(127, 'n') << false;
        QTest::newRow("first deskId wins") << "/desktop?deskId=1&deskId=2"
                                           << "1"
                                           << "Remote Device" << false;
        QTest::newRow("encoded deskId") << "/desktop?deskId=%41_b-9"
                                        << "A_b-9"
                                        << "Remote Device" << false;
        QTest::newRow("32 characters")
            << "/desktop?deskId=" + QString(32, 'd') << QString(32, 'd') << "Remote Device" << false;
        QTest::newRow("unknown keys ignored") << "/desktop?x=1&deskId=5&flag"
                                              << "5"
                                              << "Remote Device" << false;

        QTest::newRow("no deskId") << "/desktop?name=PC&os=windows"
                                   << ""
                                   << "" << true;
        QTest::newRow("no query") << "/desktop"
                                  << ""
                                  << "" << true;
        QTest::newRow("empty deskId") << "/desktop?deskId="
                                      << ""
                                      << "" << true;
        QTest::newRow("33 characters") << "/desktop?deskId=" + QString(33, 'd') << ""
                                       << "" << true;
        QTest::newRow("space in deskId") << "/desktop?deskId=824%20631"
                                         << ""
                                         << "" << true;
        QTest::newRow("NUL in deskId") << "/desktop?deskId=1%002"
                                       << ""
                                       << "" << true;
        QTest::newRow("bad escape") << "/desktop?deskId=1&name=%G1"
                                    << ""
                                    << "" << true;
        QTest::newRow("escape cut short") << "/desktop?deskId=1&name=a%4"
                                          << ""
                                          << "" << true;
        QTest::newRow("other path") << "/desktop/x?deskId=1"
                                    << ""
                                    << "" << true;
        QTest::newRow("root") << "/?deskId=1"
                              << ""
                              << "" << true;
    }
    void parse() {
        QFETCH(QString, target);
        QFETCH(QString, deskId);
        QFETCH(QString, name);
        QFETCH(bool, refused);
        const auto request = parseRegistrationRequest(target.toStdString());
        QCOMPARE(!request.refusal.empty(), refused);
        if (!refused) {
            QCOMPARE(QString::fromStdString(request.deskId), deskId);
            QCOMPARE(QString::fromStdString(request.name), name);
        }
    }
};

QTEST_GUILESS_MAIN(RegistrationRequestTest)
#include "registration_request_test.moc"
