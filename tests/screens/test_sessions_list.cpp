/*
 * Checks the data and texts behind the list of sessions and recordings, without creating a widget.
 * A state starts from the demonstration content, disconnectSession changes it in place, and the
 * tab labels are then derived from it. Other functions turn a single record into a detail line,
 * into the inputs for a remote session or into a short message. Each test builds its own state, so
 * a disconnect in one cannot affect another.
 */
#include "screens/sections/sessions/sessions_list.h"

#include <QTest>

using kelvor::ActiveSession;
using kelvor::Recording;
using kelvor::SessionsSectionState;
using kelvor::TransientMessage;

// Makes the type known to Qt's meta-type system, so that a message can be stored in a data column
// and fetched again. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(TransientMessage)

class TestSessionsList : public QObject {
    Q_OBJECT

private slots:
    // The demonstration content, text for text: the screen shows it as it stands.
    void startsWithTheDemonstrationContent() {
        const SessionsSectionState state = kelvor::initialSessionsState();
        QCOMPARE(state.selectedTab, 0);
        // The fields are filled by position, so the order of the texts must follow the order of
        // the members; two swapped texts would still compile. Whole lists are compared, so the
        // order of the records counts too.
        const QList<ActiveSession> sessions{
            {"sess_991", "Office-PC (Windows 11)", "Remote Desktop (WebRTC H.265)", "192.168.1.10", "42m 15s",
             "60 FPS", "12ms", "AES-256-GCM"},
            {"sess_992", "Ubuntu-Server (Ubuntu 22.04)", "SSH Tunnel", "10.0.0.15", "1h 10m", "N/A (TTY)",
             "24ms", "SSH2 / Curve25519"},
        };
        QCOMPARE(state.activeSessions, sessions);
        const QList<Recording> recordings{
            {"Office MacBook Remote Desktop Session #1042", "Office MacBook (macOS Sonoma)", "14m 20s",
             "42.8 MB", "Yesterday, 4:15 PM"},
            {"Production Ubuntu Server Emergency Patch #1039", "Ubuntu-Server (10.0.0.15)", "8m 45s",
             "1.2 MB", "2 days ago"},
            {"Dev-PC Windows 10 Code Review #1035", "Dev-PC (192.168.1.25)", "35m 10s", "98.4 MB",
             "3 days ago"},
        };
        QCOMPARE(state.recordings, recordings);
    }

    void disconnectRemovesByIdAndRecounts_data() {
        QTest::addColumn<QStringList>("extraIds");  // further sessions appended to the initial two
        QTest::addColumn<QStringList>("disconnected");
        QTest::addColumn<QStringList>("remaining");
        QTest::addColumn<QString>("activeLabel");

        QTest::newRow("none yet") << QStringList() << QStringList() << QStringList{"sess_991", "sess_992"}
                                  << "Active (2)";
        QTest::newRow("the second") << QStringList() << QStringList{"sess_992"} << QStringList{"sess_991"}
                                    << "Active (1)";
        QTest::newRow("the first, the second keeps its place")
            << QStringList() << QStringList{"sess_991"} << QStringList{"sess_992"} << "Active (1)";
        // Removing the last session is allowed, and the label then shows a zero instead of losing
        // its count.
        QTest::newRow("both") << QStringList() << QStringList{"sess_992", "sess_991"} << QStringList()
                              << "Active (0)";
        // The second call finds no such id any more and must leave the remaining session alone.
        QTest::newRow("twice the same") << QStringList() << QStringList{"sess_991", "sess_991"}
                                        << QStringList{"sess_992"} << "Active (1)";
        QTest::newRow("an unknown id") << QStringList() << QStringList{"sess_000"}
                                       << QStringList{"sess_991", "sess_992"} << "Active (2)";
        // "sess_99" is the beginning of both ids, so a match by prefix or substring would remove
        // both sessions. The upper-case id guards against a comparison that ignores case.
        QTest::newRow("ids are compared exactly") << QStringList() << QStringList{"SESS_991", "sess_99"}
                                                  << QStringList{"sess_991", "sess_992"} << "Active (2)";
        // The list starts as 991, 992, 993, 991. Removing 991 must take the first and the last
        // record, leaving 992 and 993 in that order. Stopping at the first hit would leave three.
        QTest::newRow("every record of the id goes, the rest keep their order")
            << QStringList{"sess_993", "sess_991"} << QStringList{"sess_991"}
            << QStringList{"sess_992", "sess_993"} << "Active (2)";
    }

    void disconnectRemovesByIdAndRecounts() {
        QFETCH(QStringList, extraIds);
        QFETCH(QStringList, disconnected);
        SessionsSectionState state = kelvor::initialSessionsState();
        for (const QString& id : extraIds) {
            // A copy of the first session with only the id changed, so nothing but the id can
            // decide what is removed. Being a copy, it also stays valid while the list grows.
            ActiveSession extra = state.activeSessions.first();
            extra.id = id;
            state.activeSessions.append(extra);
        }
        for (const QString& id : disconnected) {
            kelvor::disconnectSession(state, id);
        }
        QStringList remaining;
        for (const ActiveSession& session : state.activeSessions) {
            remaining << session.id;
        }
        QTEST(remaining, "remaining");
        // The label is asked for after the removals, so it must reflect the present length of the
        // list and not the initial one.
        QTEST(kelvor::activeTabLabel(state), "activeLabel");
        // Disconnecting a session does not touch the recordings: nothing is added to or taken from
        // the history.
        QCOMPARE(kelvor::historyTabLabel(state), QStringLiteral("History & Recordings (3)"));
        QCOMPARE(state.recordings.size(), 3);
    }

    void cardAndRowLines_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("sessionLine");
        QTest::addColumn<QString>("recordingLine");
        // The session line joins protocol, duration and encryption, and leaves out the address,
        // frame rate and latency. The recording line joins device, length, size and date, without
        // the title.
        QTest::newRow("first")
            << 0 << "Remote Desktop (WebRTC H.265) \u2022 Duration: 42m 15s \u2022 AES-256-GCM"
            << "Office MacBook (macOS Sonoma) \u2022 14m 20s \u2022 42.8 MB \u2022 Yesterday, 4:15 PM";
        QTest::newRow("second") << 1 << "SSH Tunnel \u2022 Duration: 1h 10m \u2022 SSH2 / Curve25519"
                                << "Ubuntu-Server (10.0.0.15) \u2022 8m 45s \u2022 1.2 MB \u2022 2 days ago";
    }

    void cardAndRowLines() {
        // One index serves both lists, so it must be valid in the shorter one, which holds two
        // sessions.
        QFETCH(int, index);
        const SessionsSectionState state = kelvor::initialSessionsState();
        QTEST(kelvor::sessionDetailLine(state.activeSessions.at(index)), "sessionLine");
        QTEST(kelvor::recordingDetailLine(state.recordings.at(index)), "recordingLine");
    }

    void switchToWindowDialsARemoteDesktop_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("ip");
        QTest::newRow("Office-PC") << 0 << "Office-PC (Windows 11)"
                                   << "192.168.1.10";
        // The listed session runs over "SSH Tunnel", yet the inputs must ask for "Remote Desktop":
        // the protocol is not taken from the record.
        QTest::newRow("an SSH tunnel is still a remote desktop") << 1 << "Ubuntu-Server (Ubuntu 22.04)"
                                                                 << "10.0.0.15";
    }

    void switchToWindowDialsARemoteDesktop() {
        QFETCH(int, index);
        const kelvor::RemoteSessionInputs inputs =
            kelvor::switchToWindowInputs(kelvor::initialActiveSessions().at(index));
        QTEST(inputs.target, "target");
        QTEST(inputs.ip, "ip");
        QCOMPARE(inputs.protocol, QStringLiteral("Remote Desktop"));
        // Without a session id and with both flags false, the inputs describe a new outgoing call.
        // They do not rejoin the listed session under its own id.
        QVERIFY(!inputs.sessionId.has_value() && !inputs.isHost && !inputs.isIncoming);
    }

    void messagesInTheDefaultLookForFourSeconds_data() {
        QTest::addColumn<TransientMessage>("message");
        QTest::addColumn<QString>("text");
        // The messages are produced while the table is filled, so the rows hold real results and
        // the test only has to inspect them.
        const QList<ActiveSession> sessions = kelvor::initialActiveSessions();
        const QList<Recording> recordings = kelvor::initialRecordings();
        // A disconnect message names the device, while the two recording messages use the title of
        // the recording.
        QTest::newRow("disconnect") << kelvor::disconnectedMessage(sessions.at(1))
                                    << "Disconnected session with Ubuntu-Server (Ubuntu 22.04)";
        QTest::newRow("play") << kelvor::playingMessage(recordings.at(2))
                              << "Playing Dev-PC Windows 10 Code Review #1035...";
        QTest::newRow("export") << kelvor::exportingMessage(recordings.at(0))
                                << "Exporting Office MacBook Remote Desktop Session #1042 to MP4...";
    }

    void messagesInTheDefaultLookForFourSeconds() {
        QFETCH(TransientMessage, message);
        QTEST(message.text, "text");
        QCOMPARE(message.durationMs, 4000);
        // The background is compared with that of a default message instead of a fixed colour, so
        // a change of the default look does not break this test.
        const TransientMessage plain;
        QCOMPARE(message.background, plain.background);
        QCOMPARE(message.floating, false);
        QVERIFY(message.iconName.isEmpty());
    }
};

QTEST_MAIN(TestSessionsList)
#include "test_sessions_list.moc"
