/*
 * Turns the events of a call into frames for its two ends and lines for the log, all appended in
 * order to the RouterActions passed in. A session is entered in three places: the map by id, the
 * list of each party, and the queue of ring deadlines. Opening fills all three; an acceptance only
 * changes the state, and a rejection, hangup, departure or ring time-out ends the session through
 * one function. That function clears the map and the lists but leaves the queue entry, which is
 * thrown out when its time comes. Nothing here locks, so calls must not overlap.
 */
#include "session_table.h"

#include <algorithm>

#include "protocol/call_errors.h"
#include "protocol/message_codec.h"
#include "protocol/message_types.h"
#include "sanitized_text.h"
#include "session_id.h"

namespace kelvor::signal {

namespace {

constexpr std::size_t kMaxReasonBytes = 256;

}  // namespace

std::string callLabel(std::uint64_t serial) {
    return "call #" + std::to_string(serial);
}

// An empty std::function would throw when called, so it is replaced here and open can call
// m_newSessionId unchecked.
SessionTable::SessionTable(const RouterOptions& options, SessionIdGenerator newSessionId)
    : m_ringTimeout(options.ringTimeout)
    , m_newSessionId(newSessionId ? std::move(newSessionId) : generateSessionId) {}

std::optional<SessionTable::Opened> SessionTable::open(ConnectionId caller, ConnectionId callee,
                                                       std::string calleeDeskId, TimePoint now) {
    std::string sessionId = m_newSessionId();
    // Checked before anything is stored, so a failure uses up no serial. With a repeated id,
    // emplace would keep the old session while the lists and deadlines gained entries for the new
    // call.
    if (sessionId.empty() || m_sessions.contains(sessionId)) {
        return std::nullopt;
    }
    const std::uint64_t serial = m_nextSerial++;
    m_sessions.emplace(sessionId, Session{State::Ringing, caller, callee, std::move(calleeDeskId), serial});
    // The time-out is the same for all sessions, so appending keeps the queue sorted as long as
    // now does not go back between calls; expire and nextDeadline look only at the front. With 60
    // s, calls opened at 0 s and 5 s fall due at 60 s and 65 s.
    m_ringDeadlines.emplace_back(now + m_ringTimeout, sessionId);
    m_sessionsByParty[caller].push_back(sessionId);
    m_sessionsByParty[callee].push_back(sessionId);
    return Opened{std::move(sessionId), serial};
}

bool SessionTable::answer(ConnectionId connection, const DeskRegistry::OnlineDesk& desk,
                          const std::string& sessionId, const std::optional<std::string>& rejection,
                          RouterActions& actions) {
    const auto session = m_sessions.find(sessionId);
    // An id that never existed gets the same hangup, since an ended session leaves no trace in the
    // map.
    if (session == m_sessions.end()) {
        // The call ended while this desk could not hear it (cancelled, timed out, or the desk was
        // reconnecting): tell it, or it would go on as if the session lived.
        sendFrame(actions, connection, protocol::encode(protocol::PeerHungUp{sessionId}));
        logLine(actions, "answer from desk " + desk.deskId + " to a call that has ended: hangup sent");
        return true;
    }
    // A second answer finds the session Live and stops here, as does an answer from the caller or
    // an outsider; nothing changes.
    if (session->second.state != State::Ringing || session->second.callee != connection) {
        return false;
    }
    const ConnectionId caller = session->second.caller;
    // Built now because end erases the session before the rejection is logged.
    const std::string label = callLabel(session->second.serial);
    if (!rejection) {
        // The ring deadline stays queued; expire later skips it because of this state.
        session->second.state = State::Live;
        sendFrame(actions, caller, protocol::encode(protocol::CallAccepted{sessionId, desk.publicKey}));
        logLine(actions, label + " accepted");
        return true;
    }
    // An empty reason, given or left after cleaning, goes out as the default.
    sendFrame(
        actions, caller,
        protocol::encode(protocol::CallRejected{sessionId, sanitizedText(*rejection, kMaxReasonBytes)}));
    end(sessionId);
    logLine(actions, label + " rejected");
    return true;
}

bool SessionTable::hangUp(ConnectionId connection, const std::string& sessionId, RouterActions& actions) {
    const auto session = m_sessions.find(sessionId);
    // An unknown session and a connection that is no party both give 0, which relies on 0 never
    // being a real connection. The state is not checked, so either end may also hang up while it
    // rings.
    const ConnectionId other = session == m_sessions.end() ? 0 : otherParty(session->second, connection);
    if (other == 0) {
        return false;
    }
    const std::string label = callLabel(session->second.serial);
    sendFrame(actions, other, protocol::encode(protocol::PeerHungUp{sessionId}));
    end(sessionId);
    logLine(actions, label + " hung up");
    return true;
}

bool SessionTable::relay(ConnectionId connection, protocol::Relayed& message, RouterActions& actions) {
    const auto session = m_sessions.find(message.sessionId);
    // Nothing is relayed while the call still rings.
    const bool live = session != m_sessions.end() && session->second.state == State::Live;
    const ConnectionId other = live ? otherParty(session->second, connection) : 0;
    if (other == 0) {
        return false;
    }
    // The text is moved out, so message.text must not be used after a true result; after false it
    // is untouched.
    sendFrame(actions, other, std::move(message.text));
    return true;
}

void SessionTable::leave(ConnectionId connection, std::string_view deskId, RouterActions& actions) {
    const auto party = m_sessionsByParty.find(connection);
    if (party == m_sessionsByParty.end()) {
        return;
    }
    // end edits this list, and drops it with the last session, so walk a copy.
    const std::vector<std::string> sessionIds = party->second;
    for (const std::string& sessionId : sessionIds) {
        // at finds every listed id, because end removes a session from the map and the lists
        // together. The reference dies with end, so the frame and the log line come first.
        const Session& session = m_sessions.at(sessionId);
        sendFrame(actions, otherParty(session, connection), protocol::encode(protocol::PeerLeft{sessionId}));
        logLine(actions, callLabel(session.serial) + " ended: " + std::string(deskId) + " left");
        end(sessionId);
    }
}

void SessionTable::expire(TimePoint now, RouterActions& actions) {
    while (!m_ringDeadlines.empty() && m_ringDeadlines.front().first <= now) {
        // Moved out before the pop, since the id is still needed once its queue entry is gone.
        const std::string sessionId = std::move(m_ringDeadlines.front().second);
        m_ringDeadlines.pop_front();
        const auto session = m_sessions.find(sessionId);
        // Calls answered or ended in time are dropped from the queue here, not when that happened.
        if (session == m_sessions.end() || session->second.state != State::Ringing) {
            continue;
        }
        sendFrame(actions, session->second.caller,
                  protocol::encode(protocol::CallError{
                      protocol::noAnswerFromDesk(session->second.calleeDeskId), sessionId}));
        // The callee is told as well, so that it stops ringing.
        sendFrame(actions, session->second.callee, protocol::encode(protocol::PeerHungUp{sessionId}));
        logLine(actions, callLabel(session->second.serial) + " not answered");
        end(sessionId);
    }
}

// The deadline may belong to a call already answered or ended; expire then finds nothing to end
// and just drops the entry.
std::optional<SessionTable::TimePoint> SessionTable::nextDeadline() const {
    if (m_ringDeadlines.empty()) {
        return std::nullopt;
    }
    return m_ringDeadlines.front().first;
}

// Counts ringing and live sessions alike, whichever side the connection is on.
std::size_t SessionTable::sessionsOf(ConnectionId connection) const {
    const auto party = m_sessionsByParty.find(connection);
    return party == m_sessionsByParty.end() ? 0 : party->second.size();
}

std::size_t SessionTable::ringingAt(ConnectionId callee) const {
    const auto party = m_sessionsByParty.find(callee);
    if (party == m_sessionsByParty.end()) {
        return 0;
    }
    return static_cast<std::size_t>(
        std::count_if(party->second.begin(), party->second.end(), [&](const std::string& sessionId) {
            const Session& session = m_sessions.at(sessionId);
            // The list also holds calls this connection placed, so the callee is compared too.
            return session.state == State::Ringing && session.callee == callee;
        }));
}

ConnectionId SessionTable::otherParty(const Session& session, ConnectionId connection) {
    if (session.caller == connection) {
        return session.callee;
    }
    return session.callee == connection ? session.caller : 0;
}

// sessionId must not refer to an element of the party lists: std::erase compares against it while
// moving those elements. That is why leave and expire pass strings of their own.
void SessionTable::end(const std::string& sessionId) {
    const auto session = m_sessions.find(sessionId);
    if (session == m_sessions.end()) {
        return;
    }
    for (const ConnectionId party : {session->second.caller, session->second.callee}) {
        const auto sessions = m_sessionsByParty.find(party);
        if (sessions == m_sessionsByParty.end()) {
            continue;
        }
        std::erase(sessions->second, sessionId);
        // An empty list is dropped so that the map does not keep growing with connections that
        // have gone.
        if (sessions->second.empty()) {
            m_sessionsByParty.erase(sessions);
        }
    }
    m_sessions.erase(session);
}

}  // namespace kelvor::signal
