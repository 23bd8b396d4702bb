/*
 * Holds the data set in memory and keeps it in data.json inside one directory that a lock file
 * reserves for a single running program. load fixes the paths, takes the lock, reads the file and
 * ends with a first save. Changes are made to the shared data member, and log only appends to it,
 * so nothing reaches the disk until save writes the whole set. After a successful write, save
 * calls the registered listeners.
 */
#include "store.h"

#include "clock.h"
#include "file_io.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>
#include <cerrno>
#include <cstdio>

namespace saku {

namespace {

void makeDirectory(const QString& path) {
    // mkpath also succeeds when the folder already exists, so load can call this on every start.
    if (!QDir().mkpath(path))
        throw Error(QStringLiteral("フォルダを作成できませんでした: %1").arg(path));
}

}  // namespace

Store::Store() = default;

Store::~Store() {
    // lock_ is null when load was not called or did not get the lock.
    if (lock_) lock_->unlock();
}

const char* Store::lockFileName() { return ".saku-manager.lock"; }

QString Store::chooseDataDirectory() {
    const QString fromEnvironment = qEnvironmentVariable("SAKU_MANAGER_DATA_DIR");
    if (!fromEnvironment.isEmpty()) return QDir(fromEnvironment).absolutePath();
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir(base).filePath(QStringLiteral("jp.sakumoru.manager/SakumoruManager"));
}

QString Store::file() const { return QDir(root_).filePath(QStringLiteral("data.json")); }

void Store::load() { load(chooseDataDirectory()); }

void Store::load(const QString& root) {
    root_ = QDir(root).absolutePath();
    photos_ = QDir(root_).filePath(QStringLiteral("photos"));
    backups_ = QDir(root_).filePath(QStringLiteral("backups"));

    // The root must exist before the lock file can be created in it, and the lock must be held
    // before readDataFile, which may rename data.json.
    makeDirectory(root_);
    acquireLock();
    makeDirectory(photos_);
    makeDirectory(backups_);

    readDataFile();
    // Set once; the save below keeps it for later starts.
    if (!data.introducedAt) data.introducedAt = clock::now();

    save();
    loaded_ = true;
}

void Store::acquireLock() {
    auto lock = std::make_unique<QLockFile>(QDir(root_).filePath(QString::fromLatin1(lockFileName())));
    // A lock left by a process that no longer runs is taken over.
    lock->setStaleLockTime(0);
    // A timeout of 0 gives the answer at once instead of waiting for the other program.
    if (!lock->tryLock(0)) {
        if (lock->error() == QLockFile::LockFailedError)
            throw DataInUseError(
                QStringLiteral("このデータフォルダは別のサクモル！ PC管理で使用中です。\n%1").arg(root_));
        throw Error(QStringLiteral("データフォルダをロックできませんでした: %1").arg(root_));
    }
    lock_ = std::move(lock);
}

// Reads the data file; one that cannot be read is set aside as ".broken" and
// the store starts with an empty data set.
void Store::readDataFile() {
    const QString path = file();
    // No file yet: data stays as it is, and load's save creates the file.
    if (!QFileInfo::exists(path)) return;
    try {
        data = Data::fromJson(parseJsonFile(path));
        return;
    } catch (const Error&) {
    }
    data = Data();
    const QString broken = path + QStringLiteral(".broken");
    if (std::rename(QFile::encodeName(path).constData(), QFile::encodeName(broken).constData()) != 0) {
        // Never save over a file that could not be set aside.
        throw Error(QStringLiteral("読み込めないデータファイルを退避できませんでした: %1").arg(path));
    }
    syncDirectory(root_);
}

void Store::save() {
    // An exception from the write skips notify, so listeners hear only of finished saves.
    writeFileAtomically(file(), [this](ByteSink& sink) {
        CanonicalJsonWriter writer(sink);
        data.write(writer);
        writer.flush();
    });
    notify();
}

void Store::log(const QString& action, const QString& target, const QString& note) {
    AuditEntry entry;
    entry.at = clock::now();
    entry.action = action;
    entry.target = target;
    entry.note = note;
    data.audit.push_back(std::move(entry));
}

int Store::addListener(std::function<void()> callback) {
    const int handle = nextHandle_++;
    listeners_.push_back({handle, std::move(callback)});
    return handle;
}

void Store::removeListener(int handle) {
    std::erase_if(listeners_, [handle](const Listener& l) { return l.handle == handle; });
}

void Store::notify() {
    // A listener may add or remove listeners while being called.
    const std::vector<Listener> current = listeners_;
    for (const Listener& l : current) {
        // Checked against the live list: if one listener removes a later one, that one is skipped.
        // One added during the round is first called by the next notify.
        const bool stillRegistered = std::any_of(listeners_.begin(), listeners_.end(),
                                                 [&](const Listener& x) { return x.handle == l.handle; });
        if (stillRegistered) l.callback();
    }
}

}  // namespace saku
