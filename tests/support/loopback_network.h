#pragma once

// A network of its own for live media between two peers on this machine, for tests and benchmarks.

#include <QFile>
#include <QString>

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

}  // namespace kelvor::test
