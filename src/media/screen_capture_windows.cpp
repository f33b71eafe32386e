#include "media/screen_capture.h"

#include <gst/gst.h>

#include <cstdlib>

namespace kelvor::media {

const char* const kScreenCaptureElement = "d3d11screencapturesrc";

std::string screenCaptureDescription() {
    // The frames come in GPU memory; the download brings them where the still-screen check and
    // the conversion read them, and is the element the pipeline knows as the capture.
    return "d3d11screencapturesrc name=screen show-cursor=false ! d3d11download name=capture";
}

void useCaptureDisplay(GstElement* pipeline, const std::string& display) {
    if (display.empty()) {
        return;
    }
    char* end = nullptr;
    const long index = std::strtol(display.c_str(), &end, 10);
    if (end == display.c_str() || *end != '\0' || index < 0) {
        return;
    }
    if (GstElement* screen = gst_bin_get_by_name(GST_BIN(pipeline), "screen")) {
        g_object_set(screen, "monitor-index", static_cast<gint>(index), nullptr);
        gst_object_unref(screen);
    }
}

}  // namespace kelvor::media
