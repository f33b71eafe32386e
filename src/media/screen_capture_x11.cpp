#include "media/screen_capture.h"

#include <gst/gst.h>

namespace kelvor::media {

const char* const kScreenCaptureElement = "ximagesrc";

std::string screenCaptureDescription() {
    // Damage does not help: the source still hands on whole frames.
    return "ximagesrc name=capture use-damage=false show-pointer=false";
}

void useCaptureDisplay(GstElement* pipeline, const std::string& display) {
    if (display.empty()) {
        return;
    }
    if (GstElement* capture = gst_bin_get_by_name(GST_BIN(pipeline), "capture")) {
        g_object_set(capture, "display-name", display.c_str(), nullptr);
        gst_object_unref(capture);
    }
}

}  // namespace kelvor::media
