#pragma once

// Small POSIX file helpers for writes that must survive a crash or power cut.

#include "platform/byte_sink.h"

#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace saku {

// A ByteSink over an open file descriptor. Throws Error on a failed write.
class FileSink : public ByteSink {
public:
    explicit FileSink(int fd, QString pathForMessages);
    void write(const char* data, size_t size) override;

private:
    int fd_;
    QString path_;
};

// Who may read what the program writes. Everything inside the data directory
// (data file, photos, backups, restore staging) is its owner's only; an
// output the user saves elsewhere is readable as the umask allows.
enum class FileAccess { ownerOnly, shared };

// Modes of what the program creates inside the data directory.
inline constexpr unsigned kPrivateDirectoryMode = 0700;
inline constexpr unsigned kPrivateFileMode = 0600;

// Opens `path` for writing, creating it with the mode of `access`; `flags`
// adds O_EXCL or O_TRUNC. A file for its owner only is made so even when it
// existed before. Returns the descriptor, or -1 with errno set.
int createFile(const QString& path, int flags, FileAccess access = FileAccess::ownerOnly);

// Creates the directory, and the missing ones above it, for the owner only.
// Returns false with errno set when it cannot; an existing directory is fine.
bool makePrivateDirectories(const QString& path);

// Takes the group's and others' permissions off an existing directory or
// regular file (a symbolic link is left alone). Best effort: a file system
// without permissions, or a file of another user, stays as it is.
void restrictToOwner(const QString& path);

// Writes `path` + ".tmp" through `produce`, flushes it to the disk, renames
// it over `path` and syncs the directory. On failure the temporary file is
// removed, `path` is left untouched and Error is thrown.
void writeFileAtomically(const QString& path, const std::function<void(ByteSink&)>& produce,
                         FileAccess access = FileAccess::ownerOnly);

// "<what>: <path>（<reason>）" with the reason of a system error number in
// plain words (permission, read-only, disk full, …).
QString fileSystemMessage(const QString& what, const QString& path, int err);

// A regular file opened for reading, without blocking and checked before a
// byte is read, so a pipe or device under the name never hangs a reader: a
// name that is not a regular file is never opened. Throws FileSystemError
// when it cannot be opened, Error when it is not a regular file. Closed
// when it goes out of scope.
class ReadOnlyFile {
public:
    explicit ReadOnlyFile(const QString& path);
    // The same without throwing: see isOpen() and error().
    struct NoThrow {};
    ReadOnlyFile(const QString& path, NoThrow);
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    // Why it is not open: the system error number, or 0 when the name is
    // not a regular file.
    int error() const { return error_; }
    int fd() const { return fd_; }
    size_t size() const { return size_; }

private:
    int fd_ = -1;
    int error_ = 0;
    size_t size_ = 0;
};

// Writes a file that must not exist yet: `produce` writes the bytes into a
// temporary file next to it, which is flushed and then linked under the
// name, so a file that appeared there meanwhile is never replaced (on file
// systems without links, renamed while the name is free). A failed write
// leaves no partial file. Returns false when the name was taken. Throws
// FileSystemError "<what>: <path>（reason）" when writing fails; what
// `produce` throws passes on. The directory's entries are not flushed.
bool writeNewFile(const QString& target, const std::function<void(ByteSink&)>& produce, const QString& what);

// Flushes a directory's entries (after a rename or create) to the disk.
void syncDirectory(const QString& dir);

// Test hook: when set, called with the stage name ("write", "sync", "rename")
// before that stage; throwing from it simulates a failure there.
void setFileFaultHook(std::function<void(const char* stage)> hook);

}  // namespace saku
