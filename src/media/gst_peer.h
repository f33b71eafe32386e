#pragma once

#include "media/still_frame_gate.h"
#include "services/live_media.h"

#include <QObject>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

typedef struct _GstElement GstElement;
typedef struct _GstPad GstPad;
typedef struct _GstSample GstSample;
typedef struct _GstPromise GstPromise;
typedef struct _GObject GObject;
typedef struct _GParamSpec GParamSpec;
typedef struct _GBytes GBytes;
typedef struct _GstBuffer GstBuffer;

namespace kelvor::media {

class InputInjector;
class RemoteInput;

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
    void setViewSize(int width, int height) override;
    bool sendInput(const InputEvent& event) override;
    ScreenSize remoteScreen() const override { return m_remoteScreen; }
    int droppedInput() const override;
    std::string remoteCertificate() const override;
    void admitRemote() override;

    // Records from the viewer waiting for the GUI thread beyond this are dropped.
    static constexpr std::size_t kMaxQueuedInput = 256;
    // The host looks this often whether its screen's size changed.
    static constexpr int kScreenCheckMs = 1000;

private:
    bool build();
    void stop();
    bool drop();
    void fail(const std::string& reason);
    // Hands `description` (a promise reply's member) to webrtcbin as its own and to the listener.
    void useLocalDescription(GstPromise* promise, const char* member);
    void requestKeyFrame();
    // Asks the viewer's scaler for the host's picture fitted into the view, aspect kept.
    void fitToView();
    void useDataChannel(GObject* channel);
    bool sendOnChannel(const std::uint8_t* data, std::size_t size);
    // The records the streaming thread queued, on the peer's thread.
    void takeInput();
    // Host: tells the viewer the screen's size when it is new, once the viewer is admitted and the
    // channel open.
    void announceScreen();

    static void onNegotiationNeeded(GstElement* webrtc, void* self);
    static void onIceCandidate(GstElement* webrtc, unsigned mediaLine, char* candidate, void* self);
    static void onConnectionState(GObject* webrtc, GParamSpec* spec, void* self);
    static void onPadAdded(GstElement* webrtc, GstPad* pad, void* self);
    static void onOfferCreated(GstPromise* promise, void* self);
    static void onAnswerCreated(GstPromise* promise, void* self);
    static int onNewSample(GstElement* sink, void* self);
    static void onNewJitterBuffer(GstElement* rtpbin, GstElement* buffer, unsigned session, unsigned ssrc,
                                  void* self);
    // Host, on the capture thread: false for a capture to drop before it is converted.
    bool passCapture(GstBuffer* buffer);
    static void onDecodedCaps(GObject* pad, GParamSpec* spec, void* self);
    static void onDataChannel(GstElement* webrtc, GObject* channel, void* self);
    static void onChannelOpen(GObject* channel, void* self);
    static void onChannelData(GObject* channel, GBytes* data, void* self);
    static void onChannelText(GObject* channel, char* text, void* self);

    PeerOptions m_options;
    PeerListener& m_listener;
    GstElement* m_pipeline = nullptr;
    GstElement* m_webrtc = nullptr;
    bool m_hasRemoteDescription = false;
    bool m_isConnected = false;
    bool m_hasFailed = false;
    // The host captures nothing for the other end until its owner has checked who that is.
    std::atomic<bool> m_isRemoteAdmitted{false};
    int m_dropped = 0;
    int m_remoteCandidates = 0;
    QTimer m_connectTimer;
    QTimer m_keyFrameTimer;
    QTimer m_screenTimer;
    int m_viewWidth = 0;
    int m_viewHeight = 0;
    GstElement* m_fit = nullptr;
    std::unique_ptr<InputInjector> m_injector;
    std::unique_ptr<RemoteInput> m_input;
    ScreenSize m_remoteScreen;

    // Shared with the streaming threads.
    mutable std::mutex m_mutex;
    GstSample* m_latest = nullptr;
    std::int64_t m_latestCaptureMicros = 0;
    int m_hostWidth = 0;
    int m_hostHeight = 0;
    GstPad* m_depayloaderPad = nullptr;
    std::atomic<std::uint64_t> m_framesDecoded{0};
    std::atomic<bool> m_isFramePosted{false};
    // The input's channel: the host's own, or the one the viewer is offered.
    GObject* m_dataChannel = nullptr;
    std::deque<std::string> m_queuedInput;
    int m_refusedInput = 0;
    // The capture thread's own, and stop()'s once that thread is joined.
    StillFrameGate m_stillGate;
    std::vector<std::uint8_t> m_lastCapture;
};

}  // namespace kelvor::media
