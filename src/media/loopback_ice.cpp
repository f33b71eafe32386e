#include "media/loopback_ice.h"

#include <gst/gst.h>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>

#include <sstream>
#include <string>

namespace kelvor::media {

namespace {

// libnice's own calls, found in the copy the ICE plugin has mapped: its headers come only with a
// GTK 4 dev stack.
struct Nice {
    using AddLocal = gboolean (*)(GObject* agent, const void* address);
    using SetAddress = gboolean (*)(void* address, const gchar* text);
    using InitAddress = void (*)(void* address);
    AddLocal addLocal = nullptr;
    SetAddress setAddress = nullptr;
    InitAddress initAddress = nullptr;
};

const Nice& nice() {
    static const Nice calls = [] {
        Nice found;
        void* library = dlopen("libnice.so.10", RTLD_NOW | RTLD_NOLOAD);
        if (library == nullptr) {
            library = dlopen("libnice.so.10", RTLD_NOW);
        }
        if (library != nullptr) {
            found.addLocal = reinterpret_cast<Nice::AddLocal>(dlsym(library, "nice_agent_add_local_address"));
            found.setAddress =
                reinterpret_cast<Nice::SetAddress>(dlsym(library, "nice_address_set_from_string"));
            found.initAddress = reinterpret_cast<Nice::InitAddress>(dlsym(library, "nice_address_init"));
        }
        return found;
    }();
    return calls;
}

// webrtcbin's libnice agent, reffed, or null.
GObject* niceAgentOf(GstElement* webrtc) {
    // Floating in GStreamer 1.22: unreffed, never sunk.
    GObject* ice = nullptr;
    g_object_get(webrtc, "ice-agent", &ice, nullptr);
    if (ice == nullptr) {
        return nullptr;
    }
    GObject* agent = nullptr;
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "agent") != nullptr) {
        g_object_get(ice, "agent", &agent, nullptr);
    }
    g_object_unref(ice);
    return agent;
}

void askNoRouterToForward(GObject* agent) {
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(agent), "upnp") != nullptr) {
        g_object_set(agent, "upnp", FALSE, nullptr);
    }
}

}  // namespace

bool keepIceOffRouters(GstElement* webrtc) {
    GObject* agent = niceAgentOf(webrtc);
    if (agent == nullptr) {
        return false;
    }
    askNoRouterToForward(agent);
    g_object_unref(agent);
    return true;
}

bool keepIceOnLoopback(GstElement* webrtc) {
    const Nice& calls = nice();
    if (calls.addLocal == nullptr || calls.setAddress == nullptr || calls.initAddress == nullptr) {
        return false;
    }
    GObject* agent = niceAgentOf(webrtc);
    if (agent == nullptr) {
        return false;
    }
    askNoRouterToForward(agent);
    // Room for a NiceAddress, a socket address of either family.
    alignas(16) unsigned char address[128] = {};
    calls.initAddress(address);
    const bool isAdded = calls.setAddress(address, "127.0.0.1") && calls.addLocal(agent, address);
    g_object_unref(agent);
    return isAdded;
}

bool isLoopbackCandidate(std::string_view candidate) {
    if (candidate.starts_with("a=")) {
        candidate.remove_prefix(2);
    }
    // candidate:foundation component transport priority address port typ type ...
    std::istringstream fields{std::string(candidate)};
    std::string field;
    int count = 0;
    while (count < 5 && fields >> field) {
        ++count;
    }
    // An address as it stands, never a name that only looks like one.
    in_addr v4{};
    in6_addr v6{};
    if (count < 5) {
        return false;
    }
    if (inet_pton(AF_INET, field.c_str(), &v4) == 1) {
        return (ntohl(v4.s_addr) >> 24) == 127;
    }
    return inet_pton(AF_INET6, field.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

}  // namespace kelvor::media
