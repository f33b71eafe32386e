/*
 * Provides the sample sessions and recordings, the texts shown for them, and the one operation
 * that changes the state, disconnectSession(). initialSessionsState() gathers both lists; the tab
 * labels count whatever the state holds at the moment of the call, so they must be asked for again
 * after a removal. The message functions only build text: nothing is played or exported here.
 */
#include "screens/sections/sessions/sessions_list.h"

#include "models/demo_machines.h"
#include "services/protocol_text.h"

namespace kelvor {

namespace {
const QString kSeparator = QStringLiteral(" \u2022 ");

// With the two starting sessions, the "Active" label becomes "Active (2)".
QString counted(const QString& label, qsizetype count) {
    return label + QStringLiteral(" (") + QString::number(count) + QStringLiteral(")");
}
}  // namespace

// Returns a new list on each call. The ids must differ, because disconnectSession() picks sessions
// by id alone.
QList<ActiveSession> initialActiveSessions() {
    const DemoMachine& office = demo_machines::officePc();
    const DemoMachine& ubuntu = demo_machines::ubuntuServer();
    return {
        {.id = QStringLiteral("sess_991"),
         .target = office.nameWith(office.system),
         .protocol = QStringLiteral("Remote Desktop (WebRTC H.265)"),
         .ip = office.ip,
         .duration = QStringLiteral("42m 15s"),
         .fps = QStringLiteral("60 FPS"),
         .latency = QStringLiteral("12ms"),
         .encrypted = QStringLiteral("AES-256-GCM")},
        {.id = QStringLiteral("sess_992"),
         .target = ubuntu.nameWith(ubuntu.system),
         .protocol = QStringLiteral("SSH Tunnel"),
         .ip = ubuntu.ip,
         .duration = QStringLiteral("1h 10m"),
         .fps = QStringLiteral("N/A (TTY)"),
         .latency = QStringLiteral("24ms"),
         .encrypted = QStringLiteral("SSH2 / Curve25519")},
    };
}

QList<Recording> initialRecordings() {
    const DemoMachine& ubuntu = demo_machines::ubuntuServer();
    const DemoMachine& devPc = demo_machines::devPc();
    return {
        {.title = QStringLiteral("Office MacBook Remote Desktop Session #1042"),
         .target = QStringLiteral("Office MacBook (macOS Sonoma)"),
         .duration = QStringLiteral("14m 20s"),
         .size = QStringLiteral("42.8 MB"),
         .date = QStringLiteral("Yesterday, 4:15 PM")},
        {.title = QStringLiteral("Production Ubuntu Server Emergency Patch #1039"),
         .target = ubuntu.nameWith(ubuntu.ip),
         .duration = QStringLiteral("8m 45s"),
         .size = QStringLiteral("1.2 MB"),
         .date = QStringLiteral("2 days ago")},
        {.title = QStringLiteral("Dev-PC Windows 10 Code Review #1035"),
         .target = devPc.nameWith(devPc.ip),
         .duration = QStringLiteral("35m 10s"),
         .size = QStringLiteral("98.4 MB"),
         .date = QStringLiteral("3 days ago")},
    };
}

SessionsSectionState initialSessionsState() {
    return {.selectedTab = 0, .activeSessions = initialActiveSessions(), .recordings = initialRecordings()};
}

QString activeTabLabel(const SessionsSectionState& state) {
    return counted(QStringLiteral("Active"), state.activeSessions.size());
}

QString historyTabLabel(const SessionsSectionState& state) {
    return counted(QStringLiteral("History & Recordings"), state.recordings.size());
}

QString sessionDetailLine(const ActiveSession& session) {
    return session.protocol + kSeparator + QStringLiteral("Duration: ") + session.duration + kSeparator +
           session.encrypted;
}

QString recordingDetailLine(const Recording& recording) {
    return recording.target + kSeparator + recording.duration + kSeparator + recording.size + kSeparator +
           recording.date;
}

// Removes each session with this id; an unknown id leaves the list as it was. Pass an id that does
// not live in the list itself, since the lambda still reads it while removal shifts the elements.
void disconnectSession(SessionsSectionState& state, const QString& id) {
    state.activeSessions.removeIf([&id](const ActiveSession& session) { return session.id == id; });
}

// Needs the session's target, so build this message before disconnectSession() removes the entry,
// or keep a copy.
TransientMessage disconnectedMessage(const ActiveSession& session) {
    return {.text = QStringLiteral("Disconnected session with ") + session.target};
}

TransientMessage playingMessage(const Recording& recording) {
    return {.text = QStringLiteral("Playing ") + recording.title + QStringLiteral("...")};
}

TransientMessage exportingMessage(const Recording& recording) {
    return {.text = QStringLiteral("Exporting ") + recording.title + QStringLiteral(" to MP4...")};
}

// The protocol is the remote desktop text whatever session.protocol says, so the SSH Tunnel sample
// gets it too. Fields not set here keep their defaults.
RemoteSessionInputs switchToWindowInputs(const ActiveSession& session) {
    RemoteSessionInputs inputs;
    inputs.target = session.target;
    inputs.ip = session.ip;
    inputs.protocol = accessKindText(protocol::AccessKind::RemoteDesktop);
    return inputs;
}

}  // namespace kelvor
