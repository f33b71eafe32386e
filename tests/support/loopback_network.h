#pragma once

// Live media between two peers on this machine, for tests and benchmarks only.

#include <QFile>
#include <QString>

#include <glib-object.h>

#include <dlfcn.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace kelvor::test {

// Moves this process into a network namespace of its own holding only a loopback interface, so
// that ICE cannot reach any address off this machine whatever it gathers. Must run before any
// thread exists. Why it could not, or empty.
inline QString enterOwnNetwork() {
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWNET) != 0) {
        if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
            return QStringLiteral("cannot make a network namespace: %1")
                .arg(QString::fromUtf8(strerror(errno)));
        }
        // Root inside the new user namespace, to raise its loopback interface.
        QFile setgroups(QStringLiteral("/proc/self/setgroups"));
        if (setgroups.open(QIODevice::WriteOnly)) {
            setgroups.write("deny");
        }
        QFile uidMap(QStringLiteral("/proc/self/uid_map"));
        QFile gidMap(QStringLiteral("/proc/self/gid_map"));
        if (!uidMap.open(QIODevice::WriteOnly) || !gidMap.open(QIODevice::WriteOnly)) {
            return QStringLiteral("cannot map the user into its namespace");
        }
        uidMap.write(QByteArray::number(0) + ' ' + QByteArray::number(uid) + " 1");
        gidMap.write(QByteArray::number(0) + ' ' + QByteArray::number(gid) + " 1");
    }
    const int socketFd = socket(AF_INET, SOCK_DGRAM, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    const bool isUp = socketFd >= 0 && ioctl(socketFd, SIOCGIFFLAGS, &request) == 0 &&
                      (request.ifr_flags |= IFF_UP, ioctl(socketFd, SIOCSIFFLAGS, &request) == 0);
    if (socketFd >= 0) {
        close(socketFd);
    }
    return isUp ? QString() : QStringLiteral("cannot raise the namespace's loopback interface");
}

// libnice leaves loopback out of its gathering; naming 127.0.0.1 as the agent's one local address
// lets two peers on this machine meet. False when the agent could not be reached.
inline bool addLoopbackAddress(void* webrtc) {
    void* nice = dlopen("libnice.so.10", RTLD_NOW);
    using AddLocal = int (*)(void* agent, const void* address);
    using SetAddress = int (*)(void* address, const char* text);
    using InitAddress = void (*)(void* address);
    auto addLocal = reinterpret_cast<AddLocal>(dlsym(nice, "nice_agent_add_local_address"));
    auto setAddress = reinterpret_cast<SetAddress>(dlsym(nice, "nice_address_set_from_string"));
    auto initAddress = reinterpret_cast<InitAddress>(dlsym(nice, "nice_address_init"));
    if (addLocal == nullptr || setAddress == nullptr || initAddress == nullptr) {
        return false;
    }
    GObject* ice = nullptr;
    g_object_get(webrtc, "ice-agent", &ice, nullptr);
    if (ice == nullptr) {
        return false;
    }
    GObject* agent = nullptr;
    g_object_get(ice, "agent", &agent, nullptr);
    bool isAdded = false;
    if (agent != nullptr) {
        // Larger than a NiceAddress (a sockaddr_in6 and a little more).
        alignas(16) unsigned char address[128] = {};
        initAddress(address);
        isAdded = setAddress(address, "127.0.0.1") && addLocal(agent, address);
        g_object_unref(agent);
    }
    g_object_unref(ice);
    return isAdded;
}

}  // namespace kelvor::test
