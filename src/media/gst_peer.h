#pragma once

#include "services/live_media.h"

#include <QObject>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

typedef struct _GstElement GstElement;
typedef struct _GstPad GstPad;
typedef struct _GstSample GstSample;
typedef struct _GstPromise GstPromise;
typedef struct _GObject GObject;
typedef struct _GParamSpec GParamSpec;

namespace kelvor::media {

// One side of a live session on GStreamer's webrtcbin. It lives on the thread that made it:
// whatever webrtcbin, its promises and the sinks report on their own threads comes back to that
// thread before the listener hears of it.
class GstPeer : public QObject, public Peer {
public:
    GstPeer(const PeerOptions& options, PeerListener& listener);
    ~GstPeer() override;

    bool start() override;
    bool setRemoteDescription(const std::string& type, const std::string& sdp) override;
    bool addRemoteCandidate(int mediaLine, const std::string& candidate) override;
    int droppedMessages() const override { return m_dropped; }
    bool readLatestFrame(FrameReader& reader) override;
    std::uint64_t framesDecoded() const override { return m_framesDecoded; }

private:
    bool build();
    void stop();
    bool drop();
    void fail(const std::string& reason);
    // Hands `description` (a promise reply's member) to webrtcbin as its own and to the listener.
    void useLocalDescription(GstPromise* promise, const char* member);
    void requestKeyFrame();

    static void onNegotiationNeeded(GstElement* webrtc, void* self);
    static void onIceCandidate(GstElement* webrtc, unsigned mediaLine, char* candidate, void* self);
    static void onConnectionState(GObject* webrtc, GParamSpec* spec, void* self);
    static void onPadAdded(GstElement* webrtc, GstPad* pad, void* self);
    static void onOfferCreated(GstPromise* promise, void* self);
    static void onAnswerCreated(GstPromise* promise, void* self);
    static int onNewSample(GstElement* sink, void* self);

    PeerOptions m_options;
    PeerListener& m_listener;
    GstElement* m_pipeline = nullptr;
    GstElement* m_webrtc = nullptr;
    GObject* m_dataChannel = nullptr;
    bool m_hasRemoteDescription = false;
    bool m_isConnected = false;
    bool m_hasFailed = false;
    int m_dropped = 0;
    int m_remoteCandidates = 0;
    QTimer m_connectTimer;
    QTimer m_keyFrameTimer;

    // Shared with the streaming threads.
    std::mutex m_mutex;
    GstSample* m_latest = nullptr;
    GstPad* m_depayloaderPad = nullptr;
    std::atomic<std::uint64_t> m_framesDecoded{0};
    std::atomic<bool> m_isFramePosted{false};
};

}  // namespace kelvor::media
