#include "media/gst_peer.h"

#include <gst/gst.h>

#include <mutex>

// The library's one entry point. GStreamer starts here, at the first session that goes live.
extern "C" __attribute__((visibility("default"))) kelvor::media::Peer* kelvor_media_create_peer(
    const kelvor::media::PeerOptions& options, kelvor::media::PeerListener& listener) {
    static std::once_flag started;
    std::call_once(started, [] { gst_init(nullptr, nullptr); });
    return new kelvor::media::GstPeer(options, listener);
}
