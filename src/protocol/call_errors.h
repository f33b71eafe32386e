#pragma once

#include <string>
#include <string_view>

namespace kelvor::protocol {

// The "message" of a call-error from the server: why a call request was refused, or why a call
// ended unanswered. Desk IDs in them stand as the desks registered them.

inline constexpr std::string_view kTooManyCallRequests = "Too many call requests. Try again in a minute.";
inline constexpr std::string_view kTooManyCallRequestsFromAddress =
    "Too many call requests from your address. Try again in a minute.";
inline constexpr std::string_view kUnknownAccessKind =
    "Unknown kind of access. Choose Remote Desktop, SSH Terminal or SFTP File Transfer.";
inline constexpr std::string_view kCallingOwnDesk = "You cannot call your own desk.";
inline constexpr std::string_view kNoSuchDeskId = "That Desk ID does not exist.";
inline constexpr std::string_view kTooManyOpenSessions = "Too many open sessions.";
inline constexpr std::string_view kCallNotStarted = "The call could not be started.";
// A cluster's node that cannot reach the others, for now, refuses calls to their desks.
inline constexpr std::string_view kOtherServersUnreachable =
    "Desks on other servers cannot be reached right now. Try again in a moment.";

std::string deskNotOnline(std::string_view deskId);
std::string deskBusy(std::string_view deskId);
std::string deskReceivingTooManyCalls(std::string_view deskId);
// The ring time ran out.
std::string noAnswerFromDesk(std::string_view deskId);

}  // namespace kelvor::protocol
