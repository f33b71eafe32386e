/*
 * Changes process-wide state for the length of a test and puts it back on destruction: the APPDATA
 * variable and, on Unix, the file size limit with its signal handler. Each object restores what it
 * found when it was made, so nested ones must end in reverse order.
 */
#include "support/test_environment.h"

#include <QDir>
#include <QFile>

#ifdef Q_OS_UNIX
#include <csignal>
#endif

namespace kelvor::test {

TemporaryAppData::TemporaryAppData()
    : m_previous(qgetenv("APPDATA")), m_hadPrevious(qEnvironmentVariableIsSet("APPDATA")) {
    qputenv("APPDATA", m_dir.path().toLocal8Bit());
}

TemporaryAppData::~TemporaryAppData() {
    // An APPDATA that was not set before is removed again, not left behind as an empty string.
    if (m_hadPrevious) {
        qputenv("APPDATA", m_previous);
    } else {
        qunsetenv("APPDATA");
    }
}

QString TemporaryAppData::identityFile() const {
    return QDir(m_dir.path()).filePath(QStringLiteral("Kelvor/identity.json"));
}

void TemporaryAppData::seedIdentity(const QString& deskId, int port, const QString& host) const {
    QDir(m_dir.path()).mkpath(QStringLiteral("Kelvor"));
    QFile file(identityFile());
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(QStringLiteral(R"({"deskId":"%1","signalHost":"%2","signalPort":%3,"hostname":"test"})")
                       .arg(deskId, host)
                       .arg(port)
                       .toUtf8());
    }
}

#ifdef Q_OS_UNIX
// The default action of SIGXFSZ ends the process; with the signal ignored, a write past the limit
// fails with an error instead.
FileSizeLimit::FileSizeLimit() : m_previousHandler(std::signal(SIGXFSZ, SIG_IGN)) {
    getrlimit(RLIMIT_FSIZE, &m_previous);
    rlimit limited = m_previous;
    // Only the soft limit is lowered; the hard one stays, so even an unprivileged process may
    // raise it back.
    limited.rlim_cur = 16;
    setrlimit(RLIMIT_FSIZE, &limited);
}

FileSizeLimit::~FileSizeLimit() {
    // The limit goes back first, so no write can meet it once the old handler is in place.
    setrlimit(RLIMIT_FSIZE, &m_previous);
    std::signal(SIGXFSZ, m_previousHandler);
}

int modeOf(const QString& path) {
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) {
        return -1;
    }
    return static_cast<int>(status.st_mode & 07777);
}
#endif

}  // namespace kelvor::test
