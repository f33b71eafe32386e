#pragma once

#include <cstdint>
#include <string>

// The interface between the desk and its media library, which it loads only when a session goes
// live. Plain C++ on both sides, so nothing of GStreamer reaches the desk's own binary.
namespace kelvor::media {

// A session that has not connected this long after its peer started ends.
inline constexpr int kConnectTimeoutMs = 15000;

// The host is the desk that accepted: it sends its screen and makes the offer. The viewer answers.
enum class Role { Host, Viewer };

struct PeerOptions {
    Role role = Role::Viewer;
    // The host's X display to capture (":0"); empty for the environment's DISPLAY.
    std::string display;
    int connectTimeoutMs = kConnectTimeoutMs;
    // The host injects the viewer's mouse and keys (a "Remote Desktop" session); otherwise it
    // drops them.
    bool acceptsInput = false;
    // ICE gathers on 127.0.0.1 only and takes only loopback candidates from the other party: two
    // desks on one machine, for the demo and the tests. Off in the program unless
    // KELVOR_LIVE_LOOPBACK=1 is set.
    bool loopbackOnly = false;
    // Servers from Settings, as stun://HOST:PORT and turn://USER:PASSWORD@HOST:PORT?transport=T
    // (user and password percent-encoded); empty for none. The TURN address is a secret. Both are
    // left unused while loopbackOnly holds.
    std::string stunServer;
    std::string turnServer;
    // ICE takes relayed candidates only (the tests' check that a TURN server carries the media).
    bool relayOnly = false;
};

// One decoded picture, valid only inside the reader it is handed to. Pixels are 32-bit xRGB, in
// the byte order of QImage::Format_RGB32.
struct FrameView {
    const std::uint8_t* bits = nullptr;
    int width = 0;
    int height = 0;
    int bytesPerLine = 0;
    // When the host captured it, in microseconds of its wall clock since 1970; 0 until the host's
    // first sender report maps its stream to that clock.
    std::int64_t captureUnixMicros = 0;
};

// More wheel notches than this in one event is not a wheel.
inline constexpr int kMaxWheelNotches = 10;

// The viewer's mouse and keys, in the host's screen pixels.
struct InputEvent {
    enum class Kind : std::uint8_t { Move = 1, ButtonDown, ButtonUp, Wheel, KeyDown, KeyUp };
    Kind kind = Kind::Move;
    // Where the pointer is, for every kind but the keys.
    int x = 0;
    int y = 0;
    // X's numbering: 1 left, 2 middle, 3 right, 8 back, 9 forward.
    int button = 0;
    // Wheel notches: positive is to the right and away from the user.
    int wheelX = 0;
    int wheelY = 0;
    // An X keysym: the key's own for the named keys, the character's for text.
    std::uint32_t keysym = 0;
};

struct ScreenSize {
    int width = 0;
    int height = 0;
    bool isEmpty() const { return width <= 0 || height <= 0; }
};

// What a peer tells its owner, always on the thread that made the peer.
class PeerListener {
public:
    virtual ~PeerListener() = default;
    // "offer" or "answer" with its SDP text, to relay to the other party.
    virtual void localDescription(const std::string& type, const std::string& sdp) = 0;
    virtual void localCandidate(int mediaLine, const std::string& candidate) = 0;
    virtual void connected() = 0;
    // The session cannot carry media (never connected, or the link failed); the peer has stopped.
    virtual void failed(const std::string& reason) = 0;
    // A new picture can be read (viewer only). Several arrivals may come as one call.
    virtual void frameArrived() = 0;
};

class FrameReader {
public:
    virtual ~FrameReader() = default;
    virtual void read(const FrameView& frame) = 0;
};

class Peer {
public:
    virtual ~Peer() = default;
    // Builds the pipeline and starts it; the host then offers.
    virtual bool start() = 0;
    // From the other party. Anything out of bounds or of the wrong kind is dropped and counted,
    // and nothing of it reaches the media stack.
    virtual bool setRemoteDescription(const std::string& type, const std::string& sdp) = 0;
    virtual bool addRemoteCandidate(int mediaLine, const std::string& candidate) = 0;
    virtual int droppedMessages() const = 0;
    // Hands the newest decoded picture to the reader; false when none arrived yet.
    virtual bool readLatestFrame(FrameReader& reader) = 0;
    virtual std::uint64_t framesDecoded() const = 0;
    // The viewer's pictures come scaled to fit this size in pixels, aspect kept, so that painting
    // copies them as they are; none (0x0) keeps the host's own size.
    virtual void setViewSize(int /*width*/, int /*height*/) {}
    // Viewer: sends one event to the host; false until the host has said its screen's size, and
    // once the link is down.
    virtual bool sendInput(const InputEvent& event) = 0;
    // Viewer: the host's screen as it announced it; empty until then.
    virtual ScreenSize remoteScreen() const = 0;
    // Host: the viewer's input messages that were not injected (malformed, outside the screen,
    // or arriving while input is not taken).
    virtual int droppedInput() const = 0;
    // The certificate the other party presented on the DTLS link, in PEM; empty before connected(),
    // and from a peer that cannot tell. The media stack does not compare it with the fingerprint
    // of the other party's description: its owner does, before it lets the other party in.
    virtual std::string remoteCertificate() const { return {}; }
    // The owner has checked the other party's certificate: the host starts sending its screen and
    // injecting the viewer's input, which it holds back until then.
    virtual void admitRemote() {}
};

// The symbols the desk resolves in the library. The caller owns a peer, and its listener
// outlives it.
using CreatePeer = Peer* (*)(const PeerOptions& options, PeerListener& listener);
inline constexpr const char* kCreatePeerSymbol = "kelvor_media_create_peer";
// Starts the media stack and loads its plugins, on any thread; the first peer waits for it.
using WarmUp = void (*)();
inline constexpr const char* kWarmUpSymbol = "kelvor_media_warm_up";

}  // namespace kelvor::media
