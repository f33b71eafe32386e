#pragma once

#include <string>

typedef struct _GstElement GstElement;

namespace kelvor::media {

// The host's screen capture, one file per system: X11 (ximagesrc) or Windows
// (d3d11screencapturesrc).

// The element factory that captures, loaded with the media stack.
extern const char* const kScreenCaptureElement;

// The head of the host's pipeline description: raw frames in system memory, from an element named
// "capture" whose source pad carries them.
std::string screenCaptureDescription();

// Points the pipeline's capture at `display` (X: ":1"; Windows: a monitor's index); empty keeps
// the system's default.
void useCaptureDisplay(GstElement* pipeline, const std::string& display);

}  // namespace kelvor::media
