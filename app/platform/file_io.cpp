/*
 * Writes files through a temporary neighbour and opens input files with checks, reporting failures
 * as messages built from errno. Both writers create the temporary file with createFile, let the
 * caller's function fill it through a FileSink, flush it and only then give it the final name.
 * writeFileAtomically replaces what has that name, while writeNewFile yields to it. errno is saved
 * right after a failing call, before cleanup or message building can change it.
 */
#include "platform/file_io.h"

#include "platform/error.h"
#include "platform/error_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <cerrno>
#include <cstring>

namespace saku {

namespace {

std::function<void(const char*)>& faultHook() {
    static std::function<void(const char*)> hook;
    return hook;
}

void stage(const char* name) {
    if (faultHook()) faultHook()(name);
}

}  // namespace

ReadOnlyFile::ReadOnlyFile(const QString& path, NoThrow) {
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::stat(native.constData(), &st) != 0) {
        error_ = errno;
        return;
    }
    // error_ stays 0 here, which tells the caller that the name is no regular file.
    if (!S_ISREG(st.st_mode)) return;
    // O_NONBLOCK matters if a pipe took the name after stat: a plain open would wait for a writer.
    fd_ = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        error_ = errno;
        return;
    }
    // The name may have been replaced between the look and the opening.
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        // If fstat failed, st still holds the regular mode from stat, so errno is kept; if it
        // worked and showed another type, the result is 0. This is read before close can change
        // errno.
        error_ = S_ISREG(st.st_mode) ? errno : 0;
        ::close(fd_);
        fd_ = -1;
        return;
    }
    size_ = size_t(st.st_size);
}

ReadOnlyFile::ReadOnlyFile(const QString& path) : ReadOnlyFile(path, NoThrow{}) {
    if (isOpen()) return;
    if (error_ != 0) throw FileSystemError(fileSystemMessage(QString::fromUtf8("ファイルを開けません"), path, error_));
    throw Error(QString::fromUtf8("通常のファイルではありません: %1").arg(path));
}

ReadOnlyFile::~ReadOnlyFile() {
    if (fd_ >= 0) ::close(fd_);
}

bool writeNewFile(const QString& target, const std::function<void(ByteSink&)>& produce, const QString& what) {
    const QString dir = QFileInfo(target).absolutePath();
    // Same directory, because neither link nor rename can cross file systems. The UUID keeps
    // parallel writers of one target apart.
    const QString tmp =
        QDir(dir).filePath(QStringLiteral(".%1.%2.part")
                               .arg(QFileInfo(target).fileName(), QUuid::createUuid().toString(QUuid::WithoutBraces)));
    const QByteArray nativeTmp = QFile::encodeName(tmp);
    const QByteArray nativeTarget = QFile::encodeName(target);
    const int fd = createFile(tmp, O_EXCL);
    if (fd < 0) {
        const int err = errno;
        throw FileSystemError(fileSystemMessage(what, target, err));
    }
    try {
        FileSink sink(fd, tmp);
        produce(sink);
        // The bytes must reach the disk before the name exists, or a power cut could leave the
        // name on an incomplete file.
        if (::fsync(fd) != 0) {
            const int err = errno;
            throw FileSystemError(fileSystemMessage(what, target, err));
        }
    } catch (...) {
        ::close(fd);
        ::unlink(nativeTmp.constData());
        throw;
    }
    // Outside the try block, so the handler cannot close the descriptor a second time.
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(nativeTmp.constData());
        throw FileSystemError(fileSystemMessage(what, target, err));
    }
    // link fails with EEXIST instead of replacing, which makes the check and the placing one step.
    bool placed = ::link(nativeTmp.constData(), nativeTarget.constData()) == 0;
    int err = placed ? 0 : errno;
    if (!placed && err != EEXIST && err != ENOSPC && err != EIO && !QFileInfo::exists(target)) {
        // File systems without hard links: a rename, the name being free.
        placed = ::rename(nativeTmp.constData(), nativeTarget.constData()) == 0;
        if (placed) return true;
        err = errno;
    }
    ::unlink(nativeTmp.constData());
    if (placed) return true;
    if (err == EEXIST) return false;
    throw FileSystemError(fileSystemMessage(what, target, err));
}

QString fileSystemMessage(const QString& what, const QString& path, int err) {
    return QStringLiteral("%1: %2（%3）").arg(what, path, systemErrorText(err));
}

void setFileFaultHook(std::function<void(const char*)> hook) { faultHook() = std::move(hook); }

FileSink::FileSink(int fd, QString path) : fd_(fd), path_(std::move(path)) {}

void FileSink::write(const char* data, size_t size) {
    while (size > 0) {
        // write may take fewer bytes than asked: if 4 of 10 are accepted, the next round starts at
        // the fifth with 6 left.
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
    // Masking with 0700 only removes bits: 0644 becomes 0600. fchmod acts on the opened file,
    // whatever its name points to by now.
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
    if (errno != ENOENT) return false;
    const QString parent = QFileInfo(clean).path();
    // Parents come first: for /a/b/c with only /a present, the calls make /a/b, then /a/b/c. At
    // the root the parent equals the path, which ends the recursion.
    if (parent != clean && !makePrivateDirectories(parent)) return false;
    if (::mkdir(native.constData(), kPrivateDirectoryMode) == 0) return true;
    // Made meanwhile by someone else: fine when it is a directory.
    const int err = errno;
    if (err == EEXIST && ::stat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
    errno = err;
    return false;
}

void restrictToOwner(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    // lstat sees the link itself, so a link is turned away below before chmod, which would follow
    // it.
    if (::lstat(native.constData(), &st) != 0) return;
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) return;
    if ((st.st_mode & 077) == 0) return;
    ::chmod(native.constData(), st.st_mode & 0700);
}

void writeFileAtomically(const QString& path, const std::function<void(ByteSink&)>& produce, FileAccess access) {
    // The name is fixed, so a leftover from an interrupted run is truncated and reused, and two
    // writers must not work on one path at once.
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
        if (::fsync(fd) != 0) {
            const int err = errno;
            throw FileSystemError(
                fileSystemMessage(QStringLiteral("ファイルをディスクに書き出せませんでした"), tmp, err));
        }
        // Cleared before close, so that a failing close is not repeated in the handler.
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
    // Comes after the rename, whose directory entry it flushes; a failure here is not reported, as
    // the new file is already in place.
    syncDirectory(QFileInfo(path).absolutePath());
}

}  // namespace saku
