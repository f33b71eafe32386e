#pragma once

#include "services/live_media.h"

typedef struct _GstElement GstElement;

namespace kelvor::media {

// Hands the options' STUN and TURN servers, and the relay-only policy, to webrtcbin. A peer kept
// on loopback uses none of them: the switch promises that no packet leaves the machine. False
// when webrtcbin refused the TURN server's address.
bool useIceServers(GstElement* webrtc, const PeerOptions& options);

}  // namespace kelvor::media
