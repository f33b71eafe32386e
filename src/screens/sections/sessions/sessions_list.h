#pragma once

#include "screens/sections/sessions/sessions_section_state.h"
#include "services/remote_session_state.h"
#include "widgets/transient_message.h"

#include <QList>
#include <QString>

namespace kelvor {

// The Sessions screen's rules, without widgets: its demonstration content, the texts it shows
// and what its controls change or open.

QList<ActiveSession> initialActiveSessions();
QList<Recording> initialRecordings();
// The screen's state at program start: the first sub-tab over both lists.
SessionsSectionState initialSessionsState();

// The sub-tab labels, counted afresh from the lists.
QString activeTabLabel(const SessionsSectionState& state);
QString historyTabLabel(const SessionsSectionState& state);

// A session card's second line and a recording row's second line.
QString sessionDetailLine(const ActiveSession& session);
QString recordingDetailLine(const Recording& recording);

// Removes every session with the id, the others keeping their order.
void disconnectSession(SessionsSectionState& state, const QString& id);

// The messages of Disconnect, Play Recording and Export Video, in the default look and time.
TransientMessage disconnectedMessage(const ActiveSession& session);
TransientMessage playingMessage(const Recording& recording);
TransientMessage exportingMessage(const Recording& recording);

// "Switch to Window" dials the session's address for a remote desktop, whatever its own protocol.
RemoteSessionInputs switchToWindowInputs(const ActiveSession& session);

}  // namespace kelvor
