#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

namespace kelvor {

// Writes a whole file only its owner may read, aside and renamed into place, so that an
// interrupted write leaves the previous file whole. On POSIX the file aside is made 0600 by an
// exclusive create that follows no link, and is synced before the rename: no moment exists at
// which another user could open it. Elsewhere QSaveFile writes it; there the profile folder's ACL
// keeps other users out.
class PrivateFileWriter {
public:
    explicit PrivateFileWriter(const QString& path);
    // Removes the file aside unless it was committed.
    ~PrivateFileWriter();
    PrivateFileWriter(const PrivateFileWriter&) = delete;
    PrivateFileWriter& operator=(const PrivateFileWriter&) = delete;

    // Creates the file aside; false when it cannot be made.
    bool open();
    // False once any write has failed; nothing is committed then.
    bool write(const QByteArray& bytes);
    // Moves the written file into place; false when it is not there after all.
    bool commit();

private:
    struct Parts;
    std::unique_ptr<Parts> m_parts;
};

// The whole of bytes as the file at path, written as PrivateFileWriter does; false on any failure.
bool writePrivateFile(const QString& path, const QByteArray& bytes);

// Creates the folder, its missing parents included, and on POSIX gives only its owner access to
// it (0700), taking an existing one back to that. Failures are left to the file operations.
void makePrivateFolder(const QString& path);

}  // namespace kelvor
