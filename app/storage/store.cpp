#include "storage/store.h"

#include "core/clock.h"
#include "core/history.h"
#include "formats/data_file.h"
#include "formats/json.h"
#include "formats/output_paths.h"
#include "platform/background.h"
#include "platform/file_io.h"
#include "storage/backup.h"
#include "storage/database/database_home.h"
#include "storage/database/pg_connection.h"
#include "storage/photo_paths.h"
#include "storage/restore.h"
#include "storage/store_home.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QSysInfo>
#include <QThread>
#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <thread>

namespace saku {

namespace {

void makeDirectory(const QString& path) {
    if (!makePrivateDirectories(path)) throw Error(QStringLiteral("フォルダを作成できませんでした: %1").arg(path));
}

bool hasAbsolutePhotoReference(const Data& data) {
    for (const Report& r : data.reports)
        for (const Work& w : r.works)
            for (const Photo& p : w.photos)
                if (isAbsolutePortable(p.path)) return true;
    return false;
}

// Copies a file through a temporary name, so the copy is complete or absent.
void copyFileSafely(const QString& from, const QString& to) {
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly)) throw Error(QStringLiteral("ファイルを読み込めませんでした: %1").arg(from));
    writeFileAtomically(to, [&](ByteSink& sink) {
        QByteArray buffer(1 << 20, Qt::Uninitialized);
        for (;;) {
            const qint64 n = in.read(buffer.data(), buffer.size());
            if (n < 0) throw Error(QStringLiteral("ファイルを読み込めませんでした: %1").arg(from));
            if (n == 0) break;
            sink.write(buffer.constData(), size_t(n));
        }
    });
}

// Whole hours from `since` to now, the remainder dropped (negative for a
// time in the future).
int64_t wholeHoursSince(const DateTime& since) {
    return (clock::now().micros() - since.micros()) / (int64_t(3600) * 1000000);
}

// Compares written bytes with a file's bytes and stops at the first difference.
class ComparingSink : public ByteSink {
public:
    struct Differs {};
    ComparingSink(const char* bytes, size_t size) : bytes_(bytes), size_(size) {}
    void write(const char* data, size_t size) override {
        if (size > size_ - at_ || std::memcmp(bytes_ + at_, data, size) != 0) throw Differs{};
        at_ += size;
        // Pages compared are given back, so the file is never held whole
        // next to the data set.
        if (at_ >= released_ + kReleaseStep) {
            const size_t upTo = at_ / kPage * kPage;
            ::madvise(const_cast<char*>(bytes_), upTo, MADV_DONTNEED);
            released_ = upTo;
        }
    }
    bool complete() const { return at_ == size_; }

private:
    static constexpr size_t kReleaseStep = size_t(16) << 20;
    static constexpr size_t kPage = 4096;
    const char* bytes_;
    size_t size_;
    size_t at_ = 0;
    size_t released_ = 0;
};

// Whether the file holds exactly the text that saving `data` would write.
bool fileHolds(const QString& path, const Data& data) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() <= 0) return false;
    const qint64 size = f.size();
    const uchar* bytes = f.map(0, size);
    if (!bytes) return false;
    ComparingSink sink(reinterpret_cast<const char*>(bytes), size_t(size));
    bool same = false;
    try {
        CanonicalJsonWriter writer(sink);
        data.write(writer);
        writer.flush();
        same = sink.complete();
    } catch (const ComparingSink::Differs&) {}
    f.unmap(const_cast<uchar*>(bytes));
    return same;
}

}  // namespace

namespace {

void writeDataFile(const QString& path, const Data& data) {
    // The file being replaced stays open until the new one is in place: the
    // rename then only drops a name, and the system frees the old file's
    // blocks and cached pages when it is closed, on a thread of its own, so
    // a big data set's save does not wait for that.
    const int previous = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    struct Release {
        int fd;
        ~Release() {
            if (fd < 0) return;
            try {
                std::thread([fd = fd] { ::close(fd); }).detach();
            } catch (...) {
                ::close(fd);
            }
        }
    } release{previous};
    writeFileAtomically(path, [&data](ByteSink& sink) {
        CanonicalJsonWriter writer(sink);
        data.write(writer);
        writer.flush();
    });
}

// The data folder's data file.
class FolderHome : public StoreHome {
public:
    FolderHome(QString root, QString file) : root_(std::move(root)), file_(std::move(file)) {}

    Data read(const ReadProgress* progress) override;
    bool holds(const Data& data) override { return fileHolds(file_, data); }
    void write(const Data& data) override { writeDataFile(file_, data); }
    bool hasData() override { return QFileInfo::exists(file_); }
    std::function<JsonText(const Report&)> originals() const override {
        return [](const Report& report) { return report.original; };
    }

private:
    QString root_;
    QString file_;
};

// Reads the data file. Only a file that is not JSON, or not JSON of the
// data file's shape, is set aside as ".broken" (the store then starts with
// an empty data set). A file that this reader cannot manage (memory, size,
// nesting, a number beyond what its field holds) or that the file system
// does not hand over stays where it is, and loading stops with a message.
Data FolderHome::read(const ReadProgress* progress) {
    const QString& path = file_;
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) return Data();
    const QString kept = QStringLiteral("データファイルはそのまま残しています: %1").arg(path);
    try {
        if (progress) {
            Data read;
            runInBackground([&] { read = saku::readDataFile(path, *progress); });
            return read;
        }
        return saku::readDataFile(path);
    } catch (const JsonLimitError& e) {
        throw Error(QStringLiteral("データファイルを読み込めませんでした（%1）。\n%2").arg(e.message(), kept));
    } catch (const JsonParseError&) {
    } catch (const DataFormatError&) {
    } catch (const std::bad_alloc&) {
        throw Error(QStringLiteral("メモリが足りないため、データファイルを読み込めませんでした。ほかのアプリケーション"
                                   "を閉じてから、もう一度起動してください。\n%1")
                        .arg(kept));
    } catch (const Error& e) {
        throw Error(QStringLiteral("データファイルを読み込めませんでした（%1）。\n%2").arg(e.message(), kept));
    }
    const QString broken = path + QStringLiteral(".broken");
    if (std::rename(QFile::encodeName(path).constData(), QFile::encodeName(broken).constData()) != 0) {
        // Never save over a file that could not be set aside.
        throw Error(QStringLiteral("読み込めないデータファイルを退避できませんでした: %1").arg(path));
    }
    syncDirectory(root_);
    return Data();
}

}  // namespace

StoreHome::~StoreHome() = default;
void StoreHome::fetchPhoto(const QString&, const QString&) const {}
bool StoreHome::refresh(Data&) { return false; }
int StoreHome::notificationSocket() const { return -1; }
bool StoreHome::takeNotifications() { return false; }
Data StoreHome::written() const { throw Error(QStringLiteral("この保存先は共有されていません")); }
int64_t StoreHome::changeNumber() const { return 0; }
void StoreHome::reopen() {}
Data StoreHome::replace(const Data&, const QString&) {
    throw Error(QStringLiteral("この保存先ではデータ全体の置き換えはできません"));
}

// One save being written on its worker thread.
struct Store::SaveJob {
    std::thread worker;
    bool done = false;  // set on the user-interface thread
    std::exception_ptr failure;
    std::shared_ptr<const Data> written;
};

Store::Store() : context_(std::make_unique<QObject>()) {}

Store::~Store() {
    if (saving_ && saving_->worker.joinable()) saving_->worker.join();
    if (reconnecting_.joinable()) reconnecting_.join();
    if (lock_) lock_->unlock();
}

const char* Store::lockFileName() { return kDataLockFileName; }

QString Store::chooseDataDirectory() {
    const QString fromEnvironment = qEnvironmentVariable("SAKU_MANAGER_DATA_DIR");
    if (!fromEnvironment.isEmpty()) return QDir(fromEnvironment).absolutePath();
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir(base).filePath(QStringLiteral("jp.sakumoru.manager/SakumoruManager"));
}

QString Store::file() const { return QDir(root_).filePath(QStringLiteral("data.json")); }

void Store::useDatabase(const QString& connectionString) {
    PgConnection::checkConnectionString(connectionString);
    database_ = connectionString;
}

QString Store::homeName() const {
    return usesDatabase() ? DatabaseHome::nameFor(database_) : QStringLiteral("データフォルダ（%1）").arg(root_);
}

QString Store::resolveManagedPath(const QString& path) const {
    QString file = saku::resolveManagedPath(root_, path);
    // A home that keeps the photo files elsewhere fills this computer's
    // copy on first use; a photo it cannot give stays missing.
    if (home_ && usesDatabase() && !QFileInfo::exists(file)) {
        try {
            home_->fetchPhoto(path, file);
        } catch (const Error&) {}
    }
    return file;
}

std::function<JsonText(const Report&)> Store::originals() const {
    if (home_) return home_->originals();
    return [](const Report& report) { return report.original; };
}

bool Store::hasStoredData() const { return home_ ? home_->hasData() : QFileInfo::exists(file()); }

QString Store::safetyBackup(const QString& prefix, const BackupProgress& progress) {
    return backup(*this, prefix, progress);
}

void Store::load() { load(chooseDataDirectory()); }

void Store::load(const QString& root) {
    loadData(root, nullptr);
    backupIfDue();
}

void Store::loadForStart(const QString& root, const std::function<void(int64_t, int64_t)>& progress) {
    loadData(root, &progress);
}

// Everything of a load but the automatic backup; with `progress` the data
// file is read on a worker thread.
void Store::loadData(const QString& root, const std::function<void(int64_t, int64_t)>* progress) {
    root_ = QDir(root).absolutePath();
    photos_ = QDir(root_).filePath(QStringLiteral("photos"));
    backups_ = QDir(root_).filePath(QStringLiteral("backups"));

    makeDirectory(root_);
    if (usesDatabase()) {
        openDatabase(progress);
        return;
    }
    acquireLock();
    // Before anything else: a restore that was cut off is undone, so the data
    // file read below is the one the office last had.
    recoveryNotice = recoverInterruptedRestore(root_);
    makeDirectory(photos_);
    makeDirectory(backups_);
    // The office's data is its owner's only: a folder left open to others
    // (made by an older version, copied, unpacked) is closed. The files
    // inside "photos" and "backups" are not walked; they are out of reach
    // once their folders are closed, and new ones are made private.
    restrictToOwner(QFileInfo(root_).canonicalFilePath());
    restrictToOwner(photos_);
    restrictToOwner(backups_);
    restrictToOwner(file());

    home_ = std::make_shared<FolderHome>(root_, file());
    data = home_->read(progress);
    if (!data.introducedAt) data.introducedAt = clock::now();
    if (!recoveryNotice.isEmpty())
        log(QStringLiteral("復元中断からの復旧"), QStringLiteral("data.json"), recoveryNotice);

    // Old absolute photo references: keep the data file as it was before the
    // migration, then move the photos into the managed layout.
    if (hasAbsolutePhotoReference(data) && QFileInfo::exists(file())) {
        const QString copy =
            QDir(backups_).filePath(QStringLiteral("before-photo-migration-%1.json").arg(clock::now().millis()));
        copyFileSafely(file(), copy);
    }
    migratePhotoReferences(*this);

    // A data file that already holds exactly what a save would write is
    // left as it is (the usual start); any other is written anew.
    if (home_->holds(data)) {
        saved_ = std::make_shared<const Data>(data);
        notify();
    } else {
        save();
    }
    loaded_ = true;
}

// The database home: this computer's folder keeps the backups and the
// photo cache; the data set comes from the server.
void Store::openDatabase(const std::function<void(int64_t, int64_t)>* progress) {
    makeDirectory(photos_);
    makeDirectory(backups_);
    restrictToOwner(QFileInfo(root_).canonicalFilePath());
    restrictToOwner(photos_);
    restrictToOwner(backups_);

    std::shared_ptr<DatabaseHome> home;
    Data read;
    auto open = [&] {
        home = std::make_shared<DatabaseHome>(database_, root_);
        read = home->read(nullptr);
    };
    if (progress)
        runInBackground(open);
    else
        open();
    home_ = home;
    data = std::move(read);
    if (!data.introducedAt) data.introducedAt = clock::now();
    if (home_->holds(data))
        notify();
    else
        save();
    loaded_ = true;
    watchDatabase();
}

// Listens for the server's word that another computer saved. The same
// socket tells of a connection that broke while idle (a server restart, a
// cut network): the store then reconnects by itself.
void Store::watchDatabase() {
    if (!home_ || snapshot_ || !QCoreApplication::instance() || !onUserInterfaceThread()) return;
    if (!serverReachable()) return;
    const int socket = home_->notificationSocket();
    if (notifier_ && notifier_->socket() == socket) {
        notifier_->setEnabled(true);
        return;
    }
    notifier_.reset();
    if (socket < 0) return;
    notifier_ = std::make_unique<QSocketNotifier>(qintptr(socket), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, context_.get(), [this] {
        if (isSaving()) {
            // The save's end reads what came meanwhile.
            notifier_->setEnabled(false);
            return;
        }
        try {
            if (home_->takeNotifications()) pullChanges();
        } catch (const ServerUnavailableError& e) {
            connectionLost(e.reason());
        } catch (const Error& e) {
            connectionLost(e.message());
        }
    });
}

// The connection to the server is gone: the window is told (it shows that
// it is reconnecting), and the store tries again with growing pauses. The
// notifier goes first: its socket is no longer the connection's.
void Store::connectionLost(const QString& reason) {
    if (snapshot_ || !QCoreApplication::instance() || !onUserInterfaceThread()) return;
    notifier_.reset();
    const bool first = serverProblem_.isEmpty();
    serverProblem_ = reason.isEmpty() ? QStringLiteral("接続が切れました") : reason;
    if (!first) return;
    reconnectDelayMs_ = 500;
    Q_EMIT serverStateChanged();
    QTimer::singleShot(reconnectDelayMs_, context_.get(), [this] { tryReconnect(); });
}

// One try to connect again, on a worker thread (a server that does not
// answer keeps it waiting for seconds); once connected, what other
// computers saved meanwhile is read and the window is told.
void Store::tryReconnect() {
    if (reconnecting_.joinable()) reconnecting_.join();
    if (serverReachable()) return;  // a save got through meanwhile
    if (isSaving()) {
        QTimer::singleShot(reconnectDelayMs_, context_.get(), [this] { tryReconnect(); });
        return;
    }
    QObject* context = context_.get();
    reconnecting_ = std::thread([home = home_, context, this] {
        QString failure;
        try {
            home->reopen();
        } catch (const ServerUnavailableError& e) {
            failure = e.reason().isEmpty() ? e.message() : e.reason();
        } catch (const Error& e) {
            failure = e.message();
        }
        QMetaObject::invokeMethod(
            context,
            [this, failure] {
                if (!failure.isEmpty()) {
                    serverProblem_ = failure;
                    reconnectDelayMs_ = std::min(reconnectDelayMs_ * 2, 8000);
                    QTimer::singleShot(reconnectDelayMs_, context_.get(), [this] { tryReconnect(); });
                    return;
                }
                serverProblem_.clear();
                watchDatabase();
                Q_EMIT serverStateChanged();
                try {
                    pullChanges();
                } catch (const ServerUnavailableError& e) {
                    connectionLost(e.reason());
                } catch (const Error& e) {
                    connectionLost(e.message());
                }
            },
            Qt::QueuedConnection);
    });
}

bool Store::pullChanges() {
    if (!home_ || snapshot_ || isSaving()) return false;
    if (!home_->refresh(data)) return false;
    notify();
    return true;
}

int64_t Store::changeNumber() const { return home_ ? home_->changeNumber() : 0; }

// After a save refused for another computer's change: the newest records
// replace the ones in memory, and the window shows them.
void Store::reloadAfterConflict() {
    data = home_->read(nullptr);
    notify();
}

// A save that failed for any other reason: the data set goes back to what
// was last saved or read, so nothing of the failed change is written by a
// later save, and the failure passes on.
void Store::failSave(std::exception_ptr failure) {
    // A shared home keeps what it holds, other computers' changes read since
    // included; the data folder's is the last save's copy.
    const auto putBack = [this] {
        if (usesDatabase())
            data = home_->written();
        else if (saved_)
            data = *saved_;
    };
    try {
        std::rethrow_exception(failure);
    } catch (const DataConflictError&) {
        reloadAfterConflict();
        throw;
    } catch (const ServerUnavailableError& e) {
        putBack();
        const QString reason = e.reason().isEmpty() ? e.message() : e.reason();
        connectionLost(reason);
        throw ServerUnavailableError(homeName() + QStringLiteral("に接続できません。変更は保存されていません。"),
                                     reason);
    } catch (...) {
        putBack();
        throw;
    }
}

void Store::replaceAll(Data newData, const QString& photoRoot) {
    if (snapshot_) throw Error(QStringLiteral("データのコピーは保存できません"));
    if (!home_) throw Error(QStringLiteral("データが読み込まれていません"));
    while (saving_ && !saving_->done) waitFor(saving_);
    try {
        data = home_->replace(newData, photoRoot);
    } catch (const ServerUnavailableError& e) {
        const QString reason = e.reason().isEmpty() ? e.message() : e.reason();
        connectionLost(reason);
        throw ServerUnavailableError(homeName() + QStringLiteral("に接続できません。復元は行われていません。"), reason);
    }
    notify();
}

namespace {

QString lastBackupFile(const QString& root) { return QDir(root).filePath(QStringLiteral("last-backup.txt")); }

}  // namespace

std::optional<DateTime> Store::lastBackupAt() const {
    if (!usesDatabase()) return data.lastBackupAt;
    QFile f(lastBackupFile(root_));
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    return DateTime::parse(QString::fromUtf8(f.read(200)).trimmed());
}

void Store::noteBackup(const DateTime& at) {
    if (!usesDatabase()) {
        data.lastBackupAt = at;
        return;
    }
    // Kept in this computer's folder only: the shared value would make every
    // computer's backup a change of the shared settings, and other
    // computers' saves of the settings meet it as a conflict.
    const QByteArray text = dateTimeText(at).toUtf8() + '\n';
    writeFileAtomically(lastBackupFile(root_),
                        [&](ByteSink& sink) { sink.write(text.constData(), size_t(text.size())); });
}

// Automatic backup once the last one is 24 hours old. A failure leaves the
// loaded data as it is; it is kept for whoever wants to show it.
void Store::backupIfDue(const BackupProgress& progress) {
    automaticBackupError.clear();
    if (const std::optional<DateTime> last = lastBackupAt(); !last || wholeHoursSince(*last) >= 24) {
        try {
            backup(*this, QLatin1String(kRegularBackupPrefix), progress, BackupTrigger::automatic);
        } catch (const Error& e) {
            automaticBackupError = e.message();
        }
    }
}

namespace {

QString lockPath(const QString& root) { return QDir(root).filePath(QString::fromLatin1(Store::lockFileName())); }

QString inUseMessage(const QString& root) {
    return QStringLiteral("このデータフォルダは別のサクモル！ PC管理で使用中です。\n%1").arg(root);
}

// Milliseconds since the file was last changed (0 when it is gone).
qint64 ageOf(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists()) return 0;
    return info.lastModified().msecsTo(QDateTime::currentDateTime());
}

}  // namespace

void Store::acquireLock() {
    const QString path = lockPath(root_);
    auto lock = std::make_unique<QLockFile>(path);
    // Age alone never makes a lock stale: the program keeps it for as long
    // as it runs. A lock of a process of this computer that no longer runs
    // is taken over by tryLock itself.
    lock->setStaleLockTime(0);
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (lock->tryLock(0)) {
            lock_ = std::move(lock);
            restrictToOwner(path);
            return;
        }
        if (lock->error() == QLockFile::PermissionError)
            throw FileSystemError(
                QStringLiteral("データフォルダに書き込めません（書き込みの権限がないか、読み取り専用です）: %1")
                    .arg(root_));
        if (lock->error() != QLockFile::LockFailedError)
            throw FileSystemError(QStringLiteral("データフォルダをロックできませんでした（ディスクの空き容量が足りない"
                                                 "か、書き込めない場所です）: %1")
                                      .arg(root_));

        qint64 pid = 0;
        QString host, application;
        if (lock->getLockInfo(&pid, &host, &application)) {
            if (!host.isEmpty() && host != QSysInfo::machineHostName())
                throw ForeignLockError(QStringLiteral("このデータフォルダは別のコンピューター（%1）のサクモル！ "
                                                      "PC管理で使用中と記録されています。\n%2")
                                           .arg(host, root_),
                                       host);
            break;  // a program of this computer that runs
        }
        // Empty or unreadable: either its owner is just writing it, or it was
        // stopped right after creating it. Past a short grace time it is
        // removed, unless a running program still holds its native lock
        // (removeStaleLockFile refuses then).
        const qint64 wait = lockGraceMs - ageOf(path);
        if (wait > 0) {
            QThread::msleep(static_cast<unsigned long>(std::min<qint64>(wait, lockGraceMs)));
            continue;
        }
        if (!lock->removeStaleLockFile() && QFileInfo::exists(path)) break;
    }
    throw DataInUseError(inUseMessage(root_));
}

void Store::forceUnlock(const QString& root) {
    const QString path = lockPath(QDir(root).absolutePath());
    QLockFile lock(path);
    lock.setStaleLockTime(0);
    if (!lock.removeStaleLockFile() && (QFileInfo::exists(path) || QFileInfo(path).isSymLink()))
        throw DataInUseError(inUseMessage(QDir(root).absolutePath()));
}

bool Store::isSaving() const { return saving_ && !saving_->done; }

std::unique_ptr<Store> Store::snapshot() const {
    auto copy = std::make_unique<Store>();
    copy->data = data;
    copy->root_ = root_;
    copy->photos_ = photos_;
    copy->backups_ = backups_;
    copy->loaded_ = loaded_;
    copy->database_ = database_;
    copy->home_ = home_;
    copy->snapshot_ = true;
    return copy;
}

void Store::save() {
    if (snapshot_) throw Error(QStringLiteral("データのコピーは保存できません"));
    if (!home_) throw Error(QStringLiteral("データが読み込まれていません"));
    if (!onUserInterfaceThread() || context_->thread() != QThread::currentThread()) {
        try {
            home_->write(data);
        } catch (...) {
            failSave(std::current_exception());
        }
        if (!usesDatabase()) saved_ = std::make_shared<const Data>(data);
        notify();
        return;
    }
    // One save at a time: they share the temporary file.
    while (saving_ && !saving_->done) waitFor(saving_);

    auto job = std::make_shared<SaveJob>();
    auto snapshot = std::make_shared<const Data>(data);
    job->written = snapshot;
    QObject* context = context_.get();
    saving_ = job;
    job->worker = std::thread([this, job, snapshot, home = home_, context] {
        try {
            home->write(*snapshot);
        } catch (...) {
            job->failure = std::current_exception();
        }
        QMetaObject::invokeMethod(
            context, [this, job] { finishSave(job); }, Qt::QueuedConnection);
    });
    // A save that takes long (waiting for another computer's turn, a slow
    // network) is shown as such.
    bool slow = false;
    QTimer slowTimer;
    slowTimer.setSingleShot(true);
    QObject::connect(&slowTimer, &QTimer::timeout, context, [this, job, &slow] {
        if (job->done) return;
        slow = true;
        Q_EMIT slowSave(true);
    });
    slowTimer.start(800);
    waitFor(job);
    slowTimer.stop();
    if (slow) Q_EMIT slowSave(false);
    if (job->failure) failSave(job->failure);
}

// On the user-interface thread, once the worker is through.
void Store::finishSave(const std::shared_ptr<SaveJob>& job) {
    job->worker.join();
    job->done = true;
    for (QEventLoop* loop : waiters_) loop->quit();
    if (usesDatabase()) {
        // What other computers saved while this one wrote (the write may
        // have read their word already) is read once this save is through.
        QTimer::singleShot(0, context_.get(), [this] {
            if (!serverReachable()) return;
            try {
                if (home_->takeNotifications()) pullChanges();
            } catch (const ServerUnavailableError& e) {
                connectionLost(e.reason());
                return;
            } catch (const Error&) {}
            watchDatabase();
        });
    }
    // Listeners hear of the saves in the order they were written; what one
    // of them throws reaches the caller of save(), not the event loop.
    if (job->failure) return;
    if (!usesDatabase()) saved_ = job->written;  // a shared home keeps its own
    // A save that reached the server shows that it is back: the store stops
    // waiting for its next try and listens again at once.
    if (!serverReachable()) {
        serverProblem_.clear();
        Q_EMIT serverStateChanged();
    }
    try {
        notify();
    } catch (...) {
        job->failure = std::current_exception();
    }
}

// Keeps the window painting until the save is done; user input waits.
void Store::waitFor(const std::shared_ptr<SaveJob>& job) {
    while (!job->done) {
        QEventLoop loop;
        waiters_.push_back(&loop);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        std::erase(waiters_, &loop);
    }
}

void Store::log(const QString& action, const QString& target, const QString& note) {
    data.audit.push_back(auditEntry(action, target, note));
}

void Store::notify() { Q_EMIT changed(); }

// ---- photos for the screens' workers ----

QString Store::localPhotoFile(const QString& path) const { return saku::resolveManagedPath(root_, path); }

std::function<void(const QString&)> Store::photoFetcher() const {
    if (!home_ || !usesDatabase()) return {};
    return [home = home_, root = root_](const QString& path) {
        try {
            const QString file = saku::resolveManagedPath(root, path);
            if (!QFileInfo::exists(file)) home->fetchPhoto(path, file);
        } catch (const Error&) {}
    };
}

}  // namespace saku
