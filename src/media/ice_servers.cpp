#include "media/ice_servers.h"

#include <gst/gst.h>

namespace kelvor::media {

bool useIceServers(GstElement* webrtc, const PeerOptions& options) {
    if (options.loopbackOnly) {
        return true;
    }
    if (!options.stunServer.empty()) {
        g_object_set(webrtc, "stun-server", options.stunServer.c_str(), nullptr);
    }
    bool isTurnTaken = true;
    if (!options.turnServer.empty()) {
        gboolean added = FALSE;
        g_signal_emit_by_name(webrtc, "add-turn-server", options.turnServer.c_str(), &added);
        isTurnTaken = added != FALSE;
    }
    if (options.relayOnly) {
        gst_util_set_object_arg(G_OBJECT(webrtc), "ice-transport-policy", "relay");
    }
    return isTurnTaken;
}

}  // namespace kelvor::media
