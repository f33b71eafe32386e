#include "services/private_file.h"

#include <QDir>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <QFile>
#include <QRandomGenerator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#else
#include <QSaveFile>
#endif

namespace kelvor {

#ifdef Q_OS_UNIX

namespace {

constexpr mode_t kOwnerOnlyFile = S_IRUSR | S_IWUSR;
// A name aside that is taken already is most likely a leftover of a crash; a few fresh draws
// step round it.
constexpr int kNameAttempts = 8;

QByteArray nativePath(const QString& path) {
    return QFile::encodeName(path);
}

// Makes the rename itself survive a power cut; a folder that cannot be synced costs nothing more.
void syncFolderOf(const QString& path) {
    const int folder =
        ::open(nativePath(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

}  // namespace

struct PrivateFileWriter::Parts {
    QString path;
    QString aside;
    int descriptor = -1;
    bool failed = false;
    bool committed = false;

    void closeDescriptor() {
        if (descriptor >= 0 && ::close(descriptor) != 0) {
            failed = true;
        }
        descriptor = -1;
    }
};

PrivateFileWriter::PrivateFileWriter(const QString& path) : m_parts(std::make_unique<Parts>()) {
    m_parts->path = path;
}

PrivateFileWriter::~PrivateFileWriter() {
    m_parts->closeDescriptor();
    if (!m_parts->committed && !m_parts->aside.isEmpty()) {
        ::unlink(nativePath(m_parts->aside).constData());
    }
}

bool PrivateFileWriter::open() {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const QString candidate = m_parts->path + QStringLiteral(".tmp-") +
                                  QString::number(QRandomGenerator::system()->generate64(), 16);
        // Exclusive and without following a link, so nothing planted at the name is written
        // through; the mode holds from the first moment the file exists.
        const int descriptor = ::open(nativePath(candidate).constData(),
                                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kOwnerOnlyFile);
        if (descriptor >= 0) {
            m_parts->descriptor = descriptor;
            m_parts->aside = candidate;
            return true;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    m_parts->failed = true;
    return false;
}

bool PrivateFileWriter::write(const QByteArray& bytes) {
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (!m_parts->failed && left > 0) {
        if (m_parts->descriptor < 0) {
            m_parts->failed = true;
            break;
        }
        const ssize_t written = ::write(m_parts->descriptor, data, static_cast<size_t>(left));
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            m_parts->failed = true;
            break;
        }
        data += written;
        left -= written;
    }
    return !m_parts->failed;
}

bool PrivateFileWriter::commit() {
    if (m_parts->descriptor < 0 || m_parts->failed || ::fsync(m_parts->descriptor) != 0) {
        m_parts->failed = true;
    }
    m_parts->closeDescriptor();
    if (m_parts->failed ||
        ::rename(nativePath(m_parts->aside).constData(), nativePath(m_parts->path).constData()) != 0) {
        return false;
    }
    m_parts->committed = true;
    syncFolderOf(m_parts->path);
    return true;
}

void makePrivateFolder(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    ::mkdir(nativePath(path).constData(), S_IRWXU);
    // An existing folder is taken back to owner only: it holds the desk key.
    const int folder = ::open(nativePath(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        return;
    }
    struct stat status {};
    if (::fstat(folder, &status) == 0 && (status.st_mode & 07777) != S_IRWXU) {
        ::fchmod(folder, S_IRWXU);
    }
    ::close(folder);
}

#else

struct PrivateFileWriter::Parts {
    explicit Parts(const QString& path) : file(path) {}
    QSaveFile file;
};

PrivateFileWriter::PrivateFileWriter(const QString& path) : m_parts(std::make_unique<Parts>(path)) {}

PrivateFileWriter::~PrivateFileWriter() = default;

bool PrivateFileWriter::open() {
    // Unbuffered, so a failing write is seen here rather than lost in a flush at commit. The bits
    // only set the read-only flag here; the profile folder's ACL is what keeps other users out.
    return m_parts->file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) &&
           m_parts->file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

bool PrivateFileWriter::write(const QByteArray& bytes) {
    if (m_parts->file.write(bytes) != bytes.size()) {
        m_parts->file.cancelWriting();
        return false;
    }
    return true;
}

bool PrivateFileWriter::commit() {
    return m_parts->file.commit();
}

void makePrivateFolder(const QString& path) {
    QDir().mkpath(path);
}

#endif

bool writePrivateFile(const QString& path, const QByteArray& bytes) {
    PrivateFileWriter file(path);
    return file.open() && file.write(bytes) && file.commit();
}

}  // namespace kelvor
