/*
 * Wraps the POSIX file calls used to read, create, protect and replace files. writeFileAtomically
 * joins most of them: createFile opens a temporary file, a FileSink fills it, and fsync, close,
 * rename and syncDirectory follow in that order. Most failures are thrown with the path and the
 * system's error text, while createFile and makePrivateDirectories report through their return
 * value and errno. One process-wide hook is called at the named stages of the atomic write.
 */
#include "file_io.h"

#include "error.h"
#include "error_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace saku {

namespace {

// A function-local static is constructed on first use, so the hook does not depend on the order in
// which other statics are set up.
std::function<void(const char*)>& faultHook() {
    static std::function<void(const char*)> hook;
    return hook;
}

// A hook that throws takes the same cleanup path as a real failure at that stage.
void stage(const char* name) {
    if (faultHook()) faultHook()(name);
}

}  // namespace

ReadOnlyFile::ReadOnlyFile(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    // Without O_NONBLOCK, opening a named pipe that has no writer would hang here, before the type
    // check below could refuse it.
    fd_ = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        // Saved first, because building the message may change errno.
        const int err = errno;
        throw FileSystemError(fileSystemMessage(QString::fromUtf8("ファイルを開けません"), path, err));
    }
    struct stat st {};
    // The destructor does not run when a constructor throws, so the descriptor is closed by hand.
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd_);
        throw Error(QString::fromUtf8("通常のファイルではありません: %1").arg(path));
    }
    size_ = size_t(st.st_size);
}

ReadOnlyFile::~ReadOnlyFile() { ::close(fd_); }

QString fileSystemMessage(const QString& what, const QString& path, int err) {
    return QStringLiteral("%1: %2（%3）").arg(what, path, systemErrorText(err));
}

void setFileFaultHook(std::function<void(const char*)> hook) { faultHook() = std::move(hook); }

FileSink::FileSink(int fd, QString path) : fd_(fd), path_(std::move(path)) {}

void FileSink::write(const char* data, size_t size) {
    // One call may take fewer bytes than asked, so the loop goes on with the remainder.
    while (size > 0) {
        const ssize_t n = ::write(fd_, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            throw FileSystemError(fileSystemMessage(QStringLiteral("ファイルに書き込めませんでした"), path_, err));
        }
        data += n;
        size -= size_t(n);
    }
}

// A rename is a change to the directory, so the directory itself is synced to make the new name
// last through a crash.
void syncDirectory(const QString& dir) {
    const QByteArray native = QFile::encodeName(dir);
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;  // best effort: the rename itself has happened
    ::fsync(fd);
    ::close(fd);
}

int createFile(const QString& path, int flags, FileAccess access) {
    const mode_t mode = access == FileAccess::ownerOnly ? mode_t(kPrivateFileMode) : mode_t(0644);
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, mode);
    if (fd < 0 || access != FileAccess::ownerOnly) return fd;
    // A file that existed keeps its mode through open: it is narrowed here.
    struct stat st {};
    // Only the owner's bits are kept: 0644 becomes 0600.
    if (::fstat(fd, &st) == 0 && (st.st_mode & 077) != 0) ::fchmod(fd, st.st_mode & 0700);
    return fd;
}

bool makePrivateDirectories(const QString& path) {
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QByteArray native = QFile::encodeName(clean);
    struct stat st {};
    if (::stat(native.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return true;
        errno = ENOTDIR;
        return false;
    }
    // Only a missing path is worth creating; another error goes to the caller in errno.
    if (errno != ENOENT) return false;
    const QString parent = QFileInfo(clean).path();
    // Missing parents are made first. At the root the parent equals the path itself, which ends
    // the recursion.
    if (parent != clean && !makePrivateDirectories(parent)) return false;
    if (::mkdir(native.constData(), kPrivateDirectoryMode) == 0) return true;
    // Made meanwhile by someone else: fine when it is a directory.
    const int err = errno;
    if (err == EEXIST && ::stat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
    // The stat call above may have changed errno, so mkdir's own error is put back.
    errno = err;
    return false;
}

void restrictToOwner(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    // lstat looks at a link itself, so a link is left alone by the type check below.
    if (::lstat(native.constData(), &st) != 0) return;
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) return;
    if ((st.st_mode & 077) == 0) return;
    ::chmod(native.constData(), st.st_mode & 0700);
}

void writeFileAtomically(const QString& path, const std::function<void(ByteSink&)>& produce,
                         FileAccess access) {
    // The temporary file sits beside the target, because rename cannot cross file systems.
    const QString tmp = path + QStringLiteral(".tmp");
    const QByteArray nativeTmp = QFile::encodeName(tmp);
    const QByteArray nativePath = QFile::encodeName(path);
    const int fd = createFile(tmp, O_TRUNC, access);
    if (fd < 0) {
        const int err = errno;
        throw FileSystemError(fileSystemMessage(QStringLiteral("ファイルを作成できませんでした"), tmp, err));
    }
    bool open = true;
    try {
        stage("write");
        FileSink sink(fd, tmp);
        produce(sink);
        stage("sync");
        // The data must reach the disk before the rename, or a crash could leave the final name on
        // an incomplete file.
        if (::fsync(fd) != 0) {
            const int err = errno;
            throw FileSystemError(
                fileSystemMessage(QStringLiteral("ファイルをディスクに書き出せませんでした"), tmp, err));
        }
        // Cleared before the call: a descriptor must not be closed a second time, even when close
        // reports an error.
        open = false;
        if (::close(fd) != 0) {
            const int err = errno;
            throw FileSystemError(fileSystemMessage(QStringLiteral("ファイルを閉じられませんでした"), tmp, err));
        }
    } catch (...) {
        if (open) ::close(fd);
        ::unlink(nativeTmp.constData());
        throw;
    }
    try {
        stage("rename");
    } catch (...) {
        ::unlink(nativeTmp.constData());
        throw;
    }
    if (::rename(nativeTmp.constData(), nativePath.constData()) != 0) {
        const int err = errno;
        ::unlink(nativeTmp.constData());
        throw FileSystemError(fileSystemMessage(QStringLiteral("ファイルを置き換えられませんでした"), path, err));
    }
    syncDirectory(QFileInfo(path).absolutePath());
}

}  // namespace saku
