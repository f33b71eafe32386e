#pragma once

#include <set>
#include <string>
#include <string_view>

// Bounds on what the other party sends during negotiation, checked before the media stack parses
// any of it.
namespace kelvor::media {

// A description of one video and one data line is about 3 KB; candidates are one line each.
inline constexpr std::size_t kMaxDescriptionBytes = 16 * 1024;
inline constexpr std::size_t kMaxDescriptionLineBytes = 1024;
inline constexpr std::size_t kMaxCandidateBytes = 512;
// One video line and one data line, bundled.
inline constexpr int kMaxMediaLines = 2;
// A desk has a few candidates an interface; more would only have this desk send connectivity
// checks to whatever addresses the other party names.
inline constexpr int kMaxRemoteCandidates = 64;

// A description in SDP form whose media lines are all of the given kinds, each kind at most once
// and "video" among them: printable ASCII lines of the form "x=..." starting with "v=0",
// separated by CRLF or LF.
bool isAcceptableDescription(std::string_view sdp);

// An ICE candidate attribute ("candidate:..." with an optional "a=" in front): foundation,
// component, udp or tcp, priority, an IP address or a ".local" name, port, "typ" and one of the
// four types, then printable extension tokens.
bool isAcceptableCandidate(int mediaLine, std::string_view candidate);

}  // namespace kelvor::media
