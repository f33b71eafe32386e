#include "media/gst_peer.h"
#include "media/screen_capture.h"

#include <gst/gst.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <mutex>

namespace {

// The elements a session uses, whose plugins are loaded with the stack: the first start after
// the plugins changed rebuilds GStreamer's registry, about a second.
const char* const kElements[] = {kelvor::media::kScreenCaptureElement,
                                 "videoconvert",
                                 "queue",
                                 "vp8enc",
                                 "rtpvp8pay",
                                 "webrtcbin",
                                 "rtpvp8depay",
                                 "vp8dec",
                                 "appsink"};

#ifdef __GLIBC__
// glibc's own starting value.
constexpr int kMmapThresholdBytes = 128 * 1024;
#endif

void startMediaStack() {
    static std::once_flag started;
    std::call_once(started, [] {
    // Frames are larger than the allocator's mapping threshold, which it raises past their
    // size once the first session frees them; from then on frames came from the heap and
    // their pages stayed with the desk after every session ended. A fixed threshold keeps
    // them mapped, and given back when freed.
#ifdef __GLIBC__
        mallopt(M_MMAP_THRESHOLD, kMmapThresholdBytes);
#endif
        gst_init(nullptr, nullptr);
        for (const char* name : kElements) {
            if (GstElementFactory* factory = gst_element_factory_find(name)) {
                if (GstPluginFeature* loaded = gst_plugin_feature_load(GST_PLUGIN_FEATURE(factory))) {
                    gst_object_unref(loaded);
                }
                gst_object_unref(factory);
            }
        }
    });
}

}  // namespace

// The library's entry points. GStreamer starts at the first of them.
extern "C" __attribute__((visibility("default"))) void kelvor_media_warm_up() {
    startMediaStack();
}

extern "C" __attribute__((visibility("default"))) kelvor::media::Peer* kelvor_media_create_peer(
    const kelvor::media::PeerOptions& options, kelvor::media::PeerListener& listener) {
    startMediaStack();
    return new kelvor::media::GstPeer(options, listener);
}
