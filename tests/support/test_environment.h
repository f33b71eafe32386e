#pragma once

#include <QString>
#include <QTemporaryDir>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#include <sys/stat.h>
#endif

namespace kelvor::test {

// Points APPDATA at a fresh temporary folder for the lifetime of the object, so a test never
// reads or writes a real profile. The previous value comes back on destruction.
class TemporaryAppData {
public:
    TemporaryAppData();
    ~TemporaryAppData();
    TemporaryAppData(const TemporaryAppData&) = delete;
    TemporaryAppData& operator=(const TemporaryAppData&) = delete;

    QString path() const { return m_dir.path(); }
    // Where the identity file lives inside this APPDATA.
    QString identityFile() const;
    // Writes an identity file holding the given Desk ID and a loopback server.
    void seedIdentity(const QString& deskId, int port,
                      const QString& host = QStringLiteral("127.0.0.1")) const;

private:
    QTemporaryDir m_dir;
    QByteArray m_previous;
    bool m_hadPrevious = false;
};

#ifdef Q_OS_UNIX
// Makes every write past 16 bytes fail while it lives, as a full disk would; unlike folder
// permissions it also binds root, who runs CI.
class FileSizeLimit {
public:
    FileSizeLimit();
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_previous{};
    void (*m_previousHandler)(int);
};

// Sets the process's file creation mask while it lives: 0 lets every file be made as open to all
// as its maker allows.
class Umask {
public:
    explicit Umask(mode_t mask) : m_previous(::umask(mask)) {}
    ~Umask() { ::umask(m_previous); }
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;

private:
    mode_t m_previous;
};

// The permission bits of a path, its link's target's when it is one; -1 when it is not there.
int modeOf(const QString& path);
#endif

}  // namespace kelvor::test
