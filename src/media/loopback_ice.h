#pragma once

#include <string_view>

typedef struct _GstElement GstElement;

namespace kelvor::media {

// Makes webrtcbin's ICE agent ask no router on the LAN to forward ports (libnice does by default,
// unasked, and sends discovery out of every interface): desks meet by their host candidates. False
// when the agent cannot be reached.
bool keepIceOffRouters(GstElement* webrtc);

// Makes webrtcbin's ICE agent gather on 127.0.0.1 alone, in place of the machine's interfaces
// (libnice leaves loopback out of those), and look for no router, so that two desks on one
// machine meet without a packet leaving it. False when the agent cannot be reached: then the peer
// must not start.
bool keepIceOnLoopback(GstElement* webrtc);

// The other party's candidate names a loopback address (127.0.0.0/8 or ::1) as it stands.
bool isLoopbackCandidate(std::string_view candidate);

}  // namespace kelvor::media
