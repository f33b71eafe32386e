#include "media/gst_peer.h"

#include "media/ice_servers.h"
#include "media/input_injector.h"
#include "media/input_message.h"
#include "media/loopback_ice.h"
#include "media/negotiation_bounds.h"
#include "media/remote_input.h"
#include "media/screen_capture.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/video/video.h>

#include <QSize>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace kelvor::media {

namespace {

// The layout of GstWebRTCSessionDescription, public and unchanged since it appeared; its boxed
// type is found by name, so the webrtc headers are not needed to build.
struct SessionDescription {
    int type;
    GstSDPMessage* sdp;
};

// GstWebRTCSDPType.
constexpr int kSdpOffer = 1;
constexpr int kSdpAnswer = 3;

GType sessionDescriptionType() {
    return g_type_from_name("GstWebRTCSessionDescription");
}

// Capture to RTP at the rate and settings that held 30 fps on two loaded cores.
constexpr const char* kHostEncoder =
    "video/x-raw,framerate=30/1 "
    "! videoconvert ! video/x-raw,format=I420 ! queue max-size-buffers=1 leaky=downstream "
    "! vp8enc name=encoder deadline=1 cpu-used=8 threads=1 end-usage=cbr target-bitrate=2000000 "
    "lag-in-frames=0 "
    "error-resilient=partitions static-threshold=100 buffer-size=300 keyframe-max-dist=300 "
    "! rtpvp8pay pt=96 picture-id-mode=15-bit "
    "! application/x-rtp,media=video,encoding-name=VP8,payload=96,clock-rate=90000 "
    "! webrtcbin name=webrtc bundle-policy=max-bundle";
// The decoder's pictures scaled to the view (before the conversion, so that fewer pixels are
// converted) in QImage::Format_RGB32's byte order; only the newest is kept.
constexpr const char* kViewerDecoder =
    "rtpvp8depay name=depayloader request-keyframe=true ! vp8dec name=decoder ! videoscale "
    "! capsfilter name=fit ! videoconvert ! video/x-raw,format=BGRx "
    "! appsink name=frames max-buffers=1 drop=true sync=false emit-signals=true";

// Seconds from the NTP era (1900) to the Unix one (1970).
constexpr std::int64_t kNtpToUnixSeconds = 2208988800;

constexpr int kKeyFrameRequestMs = 1000;

bool isStateNamed(GObject* object, const char* property, std::string_view nick) {
    GParamSpec* spec = g_object_class_find_property(G_OBJECT_GET_CLASS(object), property);
    if (spec == nullptr || !G_IS_PARAM_SPEC_ENUM(spec)) {
        return false;
    }
    int value = 0;
    g_object_get(object, property, &value, nullptr);
    const GEnumValue* named = g_enum_get_value(G_PARAM_SPEC_ENUM(spec)->enum_class, value);
    return named != nullptr && nick == named->value_nick;
}

std::string errorOf(const GstStructure* reply) {
    GError* error = nullptr;
    if (reply != nullptr && gst_structure_has_field(reply, "error")) {
        gst_structure_get(reply, "error", G_TYPE_ERROR, &error, nullptr);
    }
    std::string text = error != nullptr ? error->message : "no description in the reply";
    g_clear_error(&error);
    return text;
}

}  // namespace

GstPeer::GstPeer(const PeerOptions& options, PeerListener& listener)
    : m_options(options), m_listener(listener) {
    m_connectTimer.setSingleShot(true);
    // A coarse timer may fire 5 % early.
    m_connectTimer.setTimerType(Qt::PreciseTimer);
    m_connectTimer.setInterval(options.connectTimeoutMs);
    connect(&m_connectTimer, &QTimer::timeout, this, [this] { fail("the other desk could not be reached"); });
    m_keyFrameTimer.setInterval(kKeyFrameRequestMs);
    connect(&m_keyFrameTimer, &QTimer::timeout, this, [this] { requestKeyFrame(); });
    m_screenTimer.setInterval(kScreenCheckMs);
    connect(&m_screenTimer, &QTimer::timeout, this, [this] { announceScreen(); });
}

GstPeer::~GstPeer() {
    stop();
}

bool GstPeer::start() {
    if (m_pipeline != nullptr) {
        return false;
    }
    m_connectTimer.start();
    if (!build()) {
        // Told after start() returns, as any other failure is.
        QMetaObject::invokeMethod(
            this, [this] { fail("live media is not available on this desk"); }, Qt::QueuedConnection);
        return false;
    }
    return true;
}

bool GstPeer::build() {
    GError* error = nullptr;
    const bool isHost = m_options.role == Role::Host;
    if (isHost) {
        const std::string description = screenCaptureDescription() + " ! " + kHostEncoder;
        m_pipeline = gst_parse_launch(description.c_str(), &error);
    } else if (GstElement* webrtc = gst_element_factory_make("webrtcbin", "webrtc")) {
        gst_util_set_object_arg(G_OBJECT(webrtc), "bundle-policy", "max-bundle");
        m_pipeline = gst_pipeline_new(nullptr);
        gst_bin_add(GST_BIN(m_pipeline), webrtc);
    }
    if (m_pipeline == nullptr || error != nullptr) {
        g_clear_error(&error);
        if (m_pipeline != nullptr) {
            gst_object_unref(m_pipeline);
            m_pipeline = nullptr;
        }
        return false;
    }
    m_webrtc = gst_bin_get_by_name(GST_BIN(m_pipeline), "webrtc");
    if (m_webrtc == nullptr || sessionDescriptionType() == 0) {
        stop();
        return false;
    }
    if (isHost && m_options.acceptsInput) {
        m_injector = makeInputInjector(m_options.display);
        if (m_injector != nullptr) {
            m_input = std::make_unique<RemoteInput>(*m_injector);
        }
    }
    if (isHost) {
        useCaptureDisplay(m_pipeline, m_options.display);
        GstElement* capture = gst_bin_get_by_name(GST_BIN(m_pipeline), "capture");
        GstPad* captured = gst_element_get_static_pad(capture, "src");
        gst_pad_add_probe(
            captured, GST_PAD_PROBE_TYPE_BUFFER,
            [](GstPad*, GstPadProbeInfo* info, gpointer self) {
                return static_cast<GstPeer*>(self)->passCapture(GST_PAD_PROBE_INFO_BUFFER(info))
                           ? GST_PAD_PROBE_OK
                           : GST_PAD_PROBE_DROP;
            },
            this, nullptr);
        gst_object_unref(captured);
        gst_object_unref(capture);
        // The viewer's key frame request passes the encoder's source pad on its way upstream.
        GstElement* encoder = gst_bin_get_by_name(GST_BIN(m_pipeline), "encoder");
        GstPad* encoded = gst_element_get_static_pad(encoder, "src");
        gst_pad_add_probe(
            encoded, GST_PAD_PROBE_TYPE_EVENT_UPSTREAM,
            [](GstPad*, GstPadProbeInfo* info, gpointer self) {
                GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
                if (event != nullptr && gst_video_event_is_force_key_unit(event)) {
                    static_cast<GstPeer*>(self)->m_stillGate.requestKeyFrame();
                }
                return GST_PAD_PROBE_OK;
            },
            this, nullptr);
        gst_object_unref(encoded);
        gst_object_unref(encoder);
    }
    if (GstElement* rtpbin = gst_bin_get_by_name(GST_BIN(m_webrtc), "rtpbin")) {
        if (isHost) {
            // Sender reports map the stream to the wall clock at capture, not at sending, so that
            // the viewer can tell how old each picture is.
            g_object_set(rtpbin, "rtcp-sync-send-time", FALSE, nullptr);
        } else {
            g_signal_connect(rtpbin, "new-jitterbuffer", G_CALLBACK(&GstPeer::onNewJitterBuffer), this);
        }
        gst_object_unref(rtpbin);
    }
    if (m_options.loopbackOnly ? !keepIceOnLoopback(m_webrtc) : !keepIceOffRouters(m_webrtc)) {
        // Never the machine's own interfaces, nor a router's forwarded ports, in their place.
        stop();
        return false;
    }
    if (!useIceServers(m_webrtc, m_options)) {
        // A session set to go through a relay does not quietly go without it.
        stop();
        return false;
    }
    g_signal_connect(m_webrtc, "on-ice-candidate", G_CALLBACK(&GstPeer::onIceCandidate), this);
    g_signal_connect(m_webrtc, "notify::connection-state", G_CALLBACK(&GstPeer::onConnectionState), this);
    if (isHost) {
        g_signal_connect(m_webrtc, "on-negotiation-needed", G_CALLBACK(&GstPeer::onNegotiationNeeded), this);
    } else {
        g_signal_connect(m_webrtc, "pad-added", G_CALLBACK(&GstPeer::onPadAdded), this);
        g_signal_connect(m_webrtc, "on-data-channel", G_CALLBACK(&GstPeer::onDataChannel), this);
    }

    GstBus* bus = gst_element_get_bus(m_pipeline);
    gst_bus_set_sync_handler(
        bus,
        [](GstBus*, GstMessage* message, gpointer self) {
            if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
                GError* error = nullptr;
                gst_message_parse_error(message, &error, nullptr);
                const std::string text = error != nullptr ? error->message : "media error";
                g_clear_error(&error);
                auto* peer = static_cast<GstPeer*>(self);
                QMetaObject::invokeMethod(
                    peer, [peer, text] { peer->fail(text); }, Qt::QueuedConnection);
            }
            // A message the handler drops is its own to free; each one left holds its source
            // element, and with it the whole pipeline, for ever.
            gst_message_unref(message);
            return GST_BUS_DROP;
        },
        this, nullptr);
    gst_object_unref(bus);

    if (gst_element_set_state(m_pipeline, GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) {
        stop();
        return false;
    }
    if (isHost) {
        // The channel the viewer's input will travel on; it rides the same transport as the video.
        GstStructure* settings = gst_structure_new("options", "ordered", G_TYPE_BOOLEAN, TRUE, nullptr);
        GObject* channel = nullptr;
        g_signal_emit_by_name(m_webrtc, "create-data-channel", "input", settings, &channel);
        gst_structure_free(settings);
        if (channel != nullptr) {
            useDataChannel(channel);
            g_object_unref(channel);
        }
    }
    if (gst_element_set_state(m_pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        stop();
        return false;
    }
    return true;
}

void GstPeer::stop() {
    m_connectTimer.stop();
    m_keyFrameTimer.stop();
    m_screenTimer.stop();
    if (m_pipeline != nullptr) {
        // Joins the streaming threads: no callback runs after this.
        gst_element_set_state(m_pipeline, GST_STATE_NULL);
    }
    if (m_fit != nullptr) {
        gst_object_unref(m_fit);
        m_fit = nullptr;
    }
    if (m_webrtc != nullptr) {
        g_signal_handlers_disconnect_by_data(m_webrtc, this);
        gst_object_unref(m_webrtc);
        m_webrtc = nullptr;
    }
    GObject* channel = nullptr;
    {
        const std::lock_guard lock(m_mutex);
        std::swap(channel, m_dataChannel);
    }
    if (channel != nullptr) {
        g_signal_handlers_disconnect_by_data(channel, this);
        g_object_unref(channel);
    }
    if (m_input != nullptr) {
        // Whatever the viewer holds is let go before the injector goes.
        m_input->close();
    }
    if (m_pipeline != nullptr) {
        gst_object_unref(m_pipeline);
        m_pipeline = nullptr;
    }
    m_remoteScreen = {};
    m_lastCapture = {};
    const std::lock_guard lock(m_mutex);
    m_queuedInput.clear();
    if (m_latest != nullptr) {
        gst_sample_unref(m_latest);
        m_latest = nullptr;
    }
    if (m_depayloaderPad != nullptr) {
        gst_object_unref(m_depayloaderPad);
        m_depayloaderPad = nullptr;
    }
}

bool GstPeer::drop() {
    ++m_dropped;
    return false;
}

void GstPeer::fail(const std::string& reason) {
    if (m_hasFailed) {
        return;
    }
    m_hasFailed = true;
    stop();
    m_listener.failed(reason);
}

bool GstPeer::setRemoteDescription(const std::string& type, const std::string& sdp) {
    const bool isHost = m_options.role == Role::Host;
    if (m_webrtc == nullptr || m_hasRemoteDescription || type != (isHost ? "answer" : "offer") ||
        !isAcceptableDescription(sdp)) {
        return drop();
    }
    GstSDPMessage* message = nullptr;
    if (gst_sdp_message_new_from_text(sdp.c_str(), &message) != GST_SDP_OK) {
        if (message != nullptr) {
            gst_sdp_message_free(message);
        }
        return drop();
    }
    m_hasRemoteDescription = true;
    SessionDescription fields{isHost ? kSdpAnswer : kSdpOffer, message};
    // The boxed copy makes webrtcbin's own object from the fields.
    gpointer description = g_boxed_copy(sessionDescriptionType(), &fields);
    gst_sdp_message_free(message);
    g_signal_emit_by_name(m_webrtc, "set-remote-description", description, nullptr);
    g_boxed_free(sessionDescriptionType(), description);
    if (!isHost) {
        GstPromise* promise = gst_promise_new_with_change_func(
            [](GstPromise* reply, gpointer self) { GstPeer::onAnswerCreated(reply, self); }, this, nullptr);
        g_signal_emit_by_name(m_webrtc, "create-answer", nullptr, promise);
    }
    return true;
}

bool GstPeer::addRemoteCandidate(int mediaLine, const std::string& candidate) {
    if (m_webrtc == nullptr || m_remoteCandidates >= kMaxRemoteCandidates ||
        !isAcceptableCandidate(mediaLine, candidate) ||
        (m_options.loopbackOnly && !isLoopbackCandidate(candidate))) {
        return drop();
    }
    ++m_remoteCandidates;
    g_signal_emit_by_name(m_webrtc, "add-ice-candidate", static_cast<unsigned>(mediaLine), candidate.c_str());
    return true;
}

bool GstPeer::readLatestFrame(FrameReader& reader) {
    GstSample* sample = nullptr;
    std::int64_t captureMicros = 0;
    {
        const std::lock_guard lock(m_mutex);
        if (m_latest == nullptr) {
            return false;
        }
        sample = gst_sample_ref(m_latest);
        captureMicros = m_latestCaptureMicros;
    }
    GstVideoInfo info;
    GstVideoFrame frame;
    const bool isMapped = gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) &&
                          gst_video_frame_map(&frame, &info, gst_sample_get_buffer(sample), GST_MAP_READ);
    if (isMapped) {
        reader.read(FrameView{static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)),
                              GST_VIDEO_FRAME_WIDTH(&frame), GST_VIDEO_FRAME_HEIGHT(&frame),
                              GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0), captureMicros});
        gst_video_frame_unmap(&frame);
    }
    gst_sample_unref(sample);
    return isMapped;
}

void GstPeer::setViewSize(int width, int height) {
    m_viewWidth = std::max(0, width);
    m_viewHeight = std::max(0, height);
    fitToView();
}

void GstPeer::fitToView() {
    if (m_fit == nullptr) {
        return;
    }
    QSize host;
    {
        const std::lock_guard lock(m_mutex);
        host = QSize(m_hostWidth, m_hostHeight);
    }
    GstCaps* caps = nullptr;
    if (host.isEmpty() || m_viewWidth <= 0 || m_viewHeight <= 0) {
        caps = gst_caps_new_empty_simple("video/x-raw");
    } else {
        const QSize fitted = host.scaled(m_viewWidth, m_viewHeight, Qt::KeepAspectRatio);
        // Even sides for the decoder's 4:2:0 planes; square pixels, so that the scaler keeps the
        // aspect by the size rather than by stretching pixels.
        caps = gst_caps_new_simple("video/x-raw", "width", G_TYPE_INT, std::max(2, fitted.width() & ~1),
                                   "height", G_TYPE_INT, std::max(2, fitted.height() & ~1),
                                   "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr);
    }
    GstCaps* current = nullptr;
    g_object_get(m_fit, "caps", &current, nullptr);
    if (current == nullptr || !gst_caps_is_equal(current, caps)) {
        g_object_set(m_fit, "caps", caps, nullptr);
    }
    if (current != nullptr) {
        gst_caps_unref(current);
    }
    gst_caps_unref(caps);
}

bool GstPeer::sendInput(const InputEvent& event) {
    if (m_options.role != Role::Viewer || m_remoteScreen.isEmpty()) {
        return false;
    }
    const InputMessage message = encodeInput(event);
    return sendOnChannel(message.data(), message.size());
}

std::string GstPeer::remoteCertificate() const {
    if (m_webrtc == nullptr || !m_isConnected) {
        return {};
    }
    // Bundled, every transceiver and the data channel share the first one's DTLS transport.
    GObject* transceiver = nullptr;
    g_signal_emit_by_name(m_webrtc, "get-transceiver", 0, &transceiver);
    GObject* sender = nullptr;
    if (transceiver != nullptr) {
        g_object_get(transceiver, "sender", &sender, nullptr);
        g_object_unref(transceiver);
    }
    GObject* transport = nullptr;
    if (sender != nullptr) {
        g_object_get(sender, "transport", &transport, nullptr);
        g_object_unref(sender);
    }
    gchar* pem = nullptr;
    if (transport != nullptr) {
        g_object_get(transport, "remote-certificate", &pem, nullptr);
        g_object_unref(transport);
    }
    std::string text = pem != nullptr ? pem : "";
    g_free(pem);
    return text;
}

void GstPeer::admitRemote() {
    if (!m_isConnected || m_isRemoteAdmitted) {
        return;
    }
    m_isRemoteAdmitted = true;
    if (m_input != nullptr) {
        m_input->open();
    }
    announceScreen();
}

int GstPeer::droppedInput() const {
    const std::lock_guard lock(m_mutex);
    return (m_input != nullptr ? m_input->dropped() : 0) + m_refusedInput;
}

void GstPeer::useDataChannel(GObject* channel) {
    {
        const std::lock_guard lock(m_mutex);
        if (m_dataChannel != nullptr) {
            // The host opens one channel; any other the viewer is offered is not ours.
            return;
        }
        m_dataChannel = G_OBJECT(g_object_ref(channel));
    }
    g_signal_connect(channel, "on-message-data", G_CALLBACK(&GstPeer::onChannelData), this);
    if (m_options.role == Role::Host) {
        g_signal_connect(channel, "on-open", G_CALLBACK(&GstPeer::onChannelOpen), this);
        g_signal_connect(channel, "on-message-string", G_CALLBACK(&GstPeer::onChannelText), this);
    }
}

bool GstPeer::sendOnChannel(const std::uint8_t* data, std::size_t size) {
    GObject* channel = nullptr;
    {
        const std::lock_guard lock(m_mutex);
        if (m_dataChannel != nullptr) {
            channel = G_OBJECT(g_object_ref(m_dataChannel));
        }
    }
    const bool isOpen = channel != nullptr && isStateNamed(channel, "ready-state", "open");
    if (isOpen) {
        GBytes* bytes = g_bytes_new(data, size);
        g_signal_emit_by_name(channel, "send-data", bytes);
        g_bytes_unref(bytes);
    }
    if (channel != nullptr) {
        g_object_unref(channel);
    }
    return isOpen;
}

void GstPeer::takeInput() {
    std::deque<std::string> records;
    {
        const std::lock_guard lock(m_mutex);
        records.swap(m_queuedInput);
    }
    for (const std::string& record : records) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(record.data());
        if (m_options.role == Role::Viewer) {
            if (const std::optional<ScreenSize> screen = decodeScreen(bytes, record.size())) {
                m_remoteScreen = *screen;
            }
        } else if (m_input != nullptr) {
            m_input->handle(bytes, record.size());
        } else {
            // A session that takes no input, or a desk that cannot inject it.
            const std::lock_guard lock(m_mutex);
            ++m_refusedInput;
        }
    }
}

void GstPeer::announceScreen() {
    // Never told to an end that has not been admitted. Whichever comes last, the channel opening or
    // the admission, tells it first; a size the channel could not carry is told on the next check.
    if (m_input == nullptr || !m_isRemoteAdmitted) {
        return;
    }
    if (const std::optional<ScreenSize> screen = m_input->takeScreenChange()) {
        const InputMessage message = encodeScreen(*screen);
        if (!sendOnChannel(message.data(), message.size())) {
            m_input->forgetToldScreen();
        }
    }
}

void GstPeer::onDataChannel(GstElement*, GObject* channel, void* self) {
    // Taken here, on the streaming thread: the host's first record may follow at once.
    static_cast<GstPeer*>(self)->useDataChannel(channel);
}

void GstPeer::onChannelOpen(GObject*, void* self) {
    auto* peer = static_cast<GstPeer*>(self);
    QMetaObject::invokeMethod(
        peer,
        [peer] {
            // The viewer points only once it knows where; without an injector it is never told.
            // A new resolution is told again, and the viewer maps into that.
            if (peer->m_input != nullptr && peer->m_pipeline != nullptr) {
                peer->announceScreen();
                peer->m_screenTimer.start();
            }
        },
        Qt::QueuedConnection);
}

void GstPeer::onChannelData(GObject*, GBytes* data, void* self) {
    auto* peer = static_cast<GstPeer*>(self);
    gsize size = 0;
    const void* bytes = data != nullptr ? g_bytes_get_data(data, &size) : nullptr;
    bool isFirst = false;
    {
        const std::lock_guard lock(peer->m_mutex);
        if (peer->m_queuedInput.size() >= kMaxQueuedInput) {
            ++peer->m_refusedInput;
            return;
        }
        // Anything longer is no record: a byte past one is enough to refuse it.
        const std::size_t kept = size <= kInputMessageSize ? size : kInputMessageSize + 1;
        peer->m_queuedInput.emplace_back(bytes != nullptr ? static_cast<const char*>(bytes) : "",
                                         bytes != nullptr ? kept : 0);
        isFirst = peer->m_queuedInput.size() == 1;
    }
    if (isFirst) {
        QMetaObject::invokeMethod(
            peer, [peer] { peer->takeInput(); }, Qt::QueuedConnection);
    }
}

void GstPeer::onChannelText(GObject*, char*, void* self) {
    auto* peer = static_cast<GstPeer*>(self);
    const std::lock_guard lock(peer->m_mutex);
    ++peer->m_refusedInput;
}

void GstPeer::useLocalDescription(GstPromise* promise, const char* member) {
    const GstStructure* reply = gst_promise_get_reply(promise);
    const GValue* value = reply != nullptr ? gst_structure_get_value(reply, member) : nullptr;
    if (value == nullptr || !G_VALUE_HOLDS(value, sessionDescriptionType())) {
        const std::string reason = errorOf(reply);
        gst_promise_unref(promise);
        QMetaObject::invokeMethod(
            this, [this, reason] { fail(reason); }, Qt::QueuedConnection);
        return;
    }
    auto* description = static_cast<SessionDescription*>(g_value_get_boxed(value));
    gchar* text = gst_sdp_message_as_text(description->sdp);
    const std::string sdp = text != nullptr ? text : "";
    g_free(text);
    g_signal_emit_by_name(m_webrtc, "set-local-description", description, nullptr);
    gst_promise_unref(promise);
    const std::string type = member;
    QMetaObject::invokeMethod(
        this, [this, type, sdp] { m_listener.localDescription(type, sdp); }, Qt::QueuedConnection);
}

void GstPeer::requestKeyFrame() {
    GstPad* pad = nullptr;
    {
        const std::lock_guard lock(m_mutex);
        if (m_depayloaderPad == nullptr || m_framesDecoded > 0) {
            m_keyFrameTimer.stop();
            return;
        }
        pad = GST_PAD(gst_object_ref(m_depayloaderPad));
    }
    // webrtcbin turns it into a picture-loss report to the host.
    gst_pad_push_event(pad, gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
    gst_object_unref(pad);
}

void GstPeer::onNegotiationNeeded(GstElement* webrtc, void* self) {
    GstPromise* promise = gst_promise_new_with_change_func(
        [](GstPromise* reply, gpointer peer) { GstPeer::onOfferCreated(reply, peer); }, self, nullptr);
    g_signal_emit_by_name(webrtc, "create-offer", nullptr, promise);
}

void GstPeer::onOfferCreated(GstPromise* promise, void* self) {
    static_cast<GstPeer*>(self)->useLocalDescription(promise, "offer");
}

void GstPeer::onAnswerCreated(GstPromise* promise, void* self) {
    static_cast<GstPeer*>(self)->useLocalDescription(promise, "answer");
}

void GstPeer::onIceCandidate(GstElement*, unsigned mediaLine, char* candidate, void* self) {
    auto* peer = static_cast<GstPeer*>(self);
    const std::string text = candidate != nullptr ? candidate : "";
    const int line = static_cast<int>(mediaLine);
    QMetaObject::invokeMethod(
        peer, [peer, line, text] { peer->m_listener.localCandidate(line, text); }, Qt::QueuedConnection);
}

void GstPeer::onConnectionState(GObject* webrtc, GParamSpec*, void* self) {
    auto* peer = static_cast<GstPeer*>(self);
    if (isStateNamed(webrtc, "connection-state", "connected")) {
        QMetaObject::invokeMethod(
            peer,
            [peer] {
                if (peer->m_isConnected || peer->m_pipeline == nullptr) {
                    return;
                }
                peer->m_isConnected = true;
                peer->m_connectTimer.stop();
                if (peer->m_options.role == Role::Viewer) {
                    peer->m_keyFrameTimer.start();
                    peer->requestKeyFrame();
                }
                peer->m_listener.connected();
            },
            Qt::QueuedConnection);
    } else if (isStateNamed(webrtc, "connection-state", "failed")) {
        QMetaObject::invokeMethod(
            peer, [peer] { peer->fail("the connection to the other desk failed"); }, Qt::QueuedConnection);
    }
}

void GstPeer::onPadAdded(GstElement*, GstPad* pad, void* self) {
    auto* peer = static_cast<GstPeer*>(self);
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) {
        return;
    }
    GError* error = nullptr;
    GstElement* decoder = gst_parse_bin_from_description(kViewerDecoder, TRUE, &error);
    if (decoder == nullptr || error != nullptr) {
        g_clear_error(&error);
        return;
    }
    gst_bin_add(GST_BIN(peer->m_pipeline), decoder);
    gst_element_sync_state_with_parent(decoder);
    GstPad* sinkPad = gst_element_get_static_pad(decoder, "sink");
    const bool isLinked = gst_pad_link(pad, sinkPad) == GST_PAD_LINK_OK;
    gst_object_unref(sinkPad);
    if (!isLinked) {
        return;
    }
    GstElement* frames = gst_bin_get_by_name(GST_BIN(decoder), "frames");
    g_signal_connect(frames, "new-sample", G_CALLBACK(&GstPeer::onNewSample), peer);
    gst_object_unref(frames);
    GstElement* decoded = gst_bin_get_by_name(GST_BIN(decoder), "decoder");
    GstPad* decodedPad = gst_element_get_static_pad(decoded, "src");
    g_signal_connect(decodedPad, "notify::caps", G_CALLBACK(&GstPeer::onDecodedCaps), peer);
    gst_object_unref(decodedPad);
    gst_object_unref(decoded);
    GstElement* fit = gst_bin_get_by_name(GST_BIN(decoder), "fit");
    GstElement* depayloader = gst_bin_get_by_name(GST_BIN(decoder), "depayloader");
    {
        const std::lock_guard lock(peer->m_mutex);
        if (peer->m_depayloaderPad == nullptr) {
            peer->m_depayloaderPad = gst_element_get_static_pad(depayloader, "sink");
        }
    }
    gst_object_unref(depayloader);
    // The first key frame may have gone out before the transport was up.
    QMetaObject::invokeMethod(
        peer,
        [peer, fit] {
            if (peer->m_fit == nullptr && peer->m_pipeline != nullptr) {
                peer->m_fit = GST_ELEMENT(gst_object_ref(fit));
                peer->fitToView();
            }
            gst_object_unref(fit);
            peer->requestKeyFrame();
        },
        Qt::QueuedConnection);
}

int GstPeer::onNewSample(GstElement* sink, void* self) {
    auto* peer = static_cast<GstPeer*>(self);
    GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(sink));
    if (sample == nullptr) {
        return GST_FLOW_OK;
    }
    // The host's capture time, from the stream's mapping to its wall clock.
    static GstCaps* const ntpTime = gst_caps_new_empty_simple("timestamp/x-ntp");
    const GstReferenceTimestampMeta* stamp =
        gst_buffer_get_reference_timestamp_meta(gst_sample_get_buffer(sample), ntpTime);
    const std::int64_t captureMicros =
        stamp != nullptr ? static_cast<std::int64_t>(stamp->timestamp / 1000) - kNtpToUnixSeconds * 1000000
                         : 0;
    {
        const std::lock_guard lock(peer->m_mutex);
        std::swap(peer->m_latest, sample);
        peer->m_latestCaptureMicros = captureMicros;
    }
    if (sample != nullptr) {
        gst_sample_unref(sample);
    }
    ++peer->m_framesDecoded;
    if (!peer->m_isFramePosted.exchange(true)) {
        QMetaObject::invokeMethod(
            peer,
            [peer] {
                peer->m_isFramePosted = false;
                peer->m_listener.frameArrived();
            },
            Qt::QueuedConnection);
    }
    return GST_FLOW_OK;
}

bool GstPeer::passCapture(GstBuffer* buffer) {
    if (!m_isRemoteAdmitted) {
        return false;
    }
    GstMapInfo now;
    if (buffer == nullptr || !gst_buffer_map(buffer, &now, GST_MAP_READ)) {
        return true;
    }
    // Stops at the first difference, so a moving screen costs little more than a still one.
    const bool isUnchanged =
        now.size == m_lastCapture.size() && std::memcmp(now.data, m_lastCapture.data(), now.size) == 0;
    const bool isPassed = m_stillGate.pass(isUnchanged, g_get_monotonic_time());
    if (isPassed && !isUnchanged) {
        // A copy, not a reference: a buffer held past the end would go back to a source's pool
        // that is already gone, and stay there.
        m_lastCapture.assign(now.data, now.data + now.size);
    }
    gst_buffer_unmap(buffer, &now);
    return isPassed;
}

void GstPeer::onNewJitterBuffer(GstElement*, GstElement* buffer, unsigned, unsigned, void*) {
    g_object_set(buffer, "add-reference-timestamp-meta", TRUE, nullptr);
}

void GstPeer::onDecodedCaps(GObject* pad, GParamSpec*, void* self) {
    auto* peer = static_cast<GstPeer*>(self);
    GstCaps* caps = gst_pad_get_current_caps(GST_PAD(pad));
    GstVideoInfo info;
    const bool isKnown = caps != nullptr && gst_video_info_from_caps(&info, caps);
    if (caps != nullptr) {
        gst_caps_unref(caps);
    }
    if (!isKnown) {
        return;
    }
    {
        const std::lock_guard lock(peer->m_mutex);
        if (peer->m_hostWidth == info.width && peer->m_hostHeight == info.height) {
            return;
        }
        peer->m_hostWidth = info.width;
        peer->m_hostHeight = info.height;
    }
    QMetaObject::invokeMethod(
        peer, [peer] { peer->fitToView(); }, Qt::QueuedConnection);
}

}  // namespace kelvor::media
