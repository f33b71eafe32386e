#pragma once

#include "services/live_media.h"

#include <QString>

#include <memory>

namespace kelvor {

// The media library beside the program, loaded the first time a session goes live and kept
// loaded from then on: a desk that never goes live never maps GStreamer.
class LiveMediaLibrary {
public:
    // A peer of the library, or none when the library or its entry point cannot be loaded; then
    // `error` says why.
    static std::unique_ptr<media::Peer> createPeer(const media::PeerOptions& options,
                                                   media::PeerListener& listener, QString* error = nullptr);
    // Loads the library and starts its media stack on a worker thread, once in a run, so that a
    // session about to go live does not wait for it on the GUI thread.
    static void warmUp();
};

}  // namespace kelvor
