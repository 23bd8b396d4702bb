#pragma once

// Owner of the data set and of the data directory. The data set is kept in
// one of two homes (see store_home.h): the data directory's data file, or a
// database server that several computers share (useDatabase).

#include "core/data_set.h"
#include "core/models.h"
#include "platform/error.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

class QLockFile;
class QEventLoop;
class QSocketNotifier;

namespace saku {

class StoreHome;

// The data directory's lock names a program on another computer. Whether
// that program still runs cannot be told from here; the user decides
// (Store::forceUnlock).
class ForeignLockError : public DataInUseError {
public:
    ForeignLockError(const QString& message, QString host) : DataInUseError(message), host_(std::move(host)) {}
    const QString& host() const { return host_; }

private:
    QString host_;
};

class Store : public QObject, public DataSet {
    Q_OBJECT
public:
    Store();
    ~Store() override;
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // "SAKU_MANAGER_DATA_DIR" when set and not empty, else "SakumoruManager"
    // inside the per-user application data directory.
    static QString chooseDataDirectory();
    // Keeps the data set on the database server of `connectionString` (a
    // libpq connection string or URI) instead of the data folder's data
    // file; call before load. The data folder then holds only this
    // computer's backups and the cache of photo files, and is not locked:
    // several computers share the server. Throws Error for a connection
    // string that holds a password (it belongs in libpq's password file).
    void useDatabase(const QString& connectionString);
    bool usesDatabase() const { return !database_.isEmpty(); }
    // How messages name where the data set is kept (the server, or the folder).
    QString homeName() const;

    // Prepares the data directory and reads the data file. Throws
    // DataInUseError when another program holds the directory, Error for
    // other failures. Call once.
    void load();
    void load(const QString& root);
    // The same for the start of the program, in two parts: the data file is
    // read on a worker thread (the window keeps painting; `progress` is
    // called on that thread with the bytes read and the total), and the
    // daily automatic backup is left to the caller, who runs
    // backupIfDue() once the window is shown.
    void loadForStart(const QString& root, const std::function<void(int64_t, int64_t)>& progress);
    // The daily automatic backup when the last one is 24 hours old (or
    // there is none); its failure is kept in automaticBackupError.
    void backupIfDue(const BackupProgress& progress = {});

    // Writes the data set to its home (the data file through a temporary
    // file, a sync and a rename; on a database server the records that
    // changed, in one transaction), then notifies the listeners; returns
    // when all of that is done. On a database server, a save that meets
    // another computer's change to the same records throws
    // DataConflictError: nothing was written, and `data` then holds the
    // newest records (the listeners have been told).
    //
    // Calling it: change `data`, log, call save() and go on when it returns,
    // as with any blocking call; nothing else is needed. The writing runs on
    // a worker thread over a copy of the data set (cheap: report originals
    // are shared) while the calling user-interface thread keeps painting and
    // running timers; user input stays queued until the save is done, so no
    // other change can start between a change and its save. A save called
    // while another one is writing waits for it; changes made meanwhile are
    // written by the later save. Called off the user-interface thread (or
    // without an application object) it writes on the calling thread.
    //
    // Throws Error when writing fails: the previous data file (or the
    // server's data) stays intact, the listeners are not called, and the
    // data set is put back as it was at the last successful save or read:
    // nothing of the failed change is written later. A server that cannot be
    // reached gives ServerUnavailableError, whose message says that the
    // change was not saved; a save that could not get its turn because
    // another computer kept saving gives Error.
    void save() override;
    // Whether a save is writing right now.
    bool isSaving() const;
    // Takes the data set as it is now for what the home holds (a restore that
    // has put its data file in place): a failed save puts this back.
    void markAsWritten() { saved_ = std::make_shared<const Data>(data); }

    // transaction() (see DataSet) runs a change and this save, and puts the
    // data set back when either throws.

    // For a restore on a shared database: replaces every record, original,
    // photo and the history with `newData` (its history included) in one
    // transaction; photo files come from below `photoRoot`. Then notifies.
    // On failure nothing changed, here or on the server.
    void replaceAll(Data newData, const QString& photoRoot);

    // Whether the shared database can be reached; while it cannot, the
    // store reconnects by itself (with growing pauses) and then reads what
    // changed meanwhile. Always true for the data folder.
    bool serverReachable() const { return serverProblem_.isEmpty(); }
    // Why it cannot be reached (the connection library's reason).
    const QString& serverProblem() const { return serverProblem_; }
    // The number of the last save of the shared database this store read
    // or wrote (0 for the data folder): it grows when other computers save.
    int64_t changeNumber() const;

    // When this computer last wrote a regular backup, which the daily
    // automatic backup counts from. With the data folder that is the data
    // set's own value; on a shared database each computer keeps its own in
    // its folder (the shared value is left alone), so that every computer
    // keeps its daily archives.
    std::optional<DateTime> lastBackupAt() const;
    void noteBackup(const DateTime& at);

    // Reads what other computers saved to the shared database since this
    // one last read or saved, and notifies the listeners when anything
    // changed; returns whether it did. Nothing for the data folder. Called
    // by itself when the server says another computer saved.
    bool pullChanges();

    // A copy of the data set over the same data directory, for long work on
    // a worker thread (reading the data, writing photo files) while this
    // store goes on. The copy is cheap (report originals are shared); it
    // holds no lock, has no listeners and refuses to save.
    std::unique_ptr<Store> snapshot() const;

    void log(const QString& action, const QString& target, const QString& note = QString()) override;

    const QString& root() const override { return root_; }
    const QString& photos() const { return photos_; }
    const QString& backups() const { return backups_; }
    QString file() const;
    bool isLoaded() const { return loaded_; }

    // ---- managed photos ----
    // The file inside the data directory that a managed relative path names.
    // Throws Error("写真参照が管理領域外を指しています") for any path that would
    // leave the data directory.
    QString resolveManagedPath(const QString& path) const override;
    // The same without fetching: the file this computer keeps for the
    // photo, which may not be there yet (see photoFetcher). Throws as
    // resolveManagedPath.
    QString localPhotoFile(const QString& path) const;
    // Puts a managed photo into this computer's file (localPhotoFile) when
    // the home keeps photo files elsewhere and the file is not there yet; a
    // photo the home cannot give stays missing. Null for a home that keeps
    // them here. Callable from any thread; it holds the home itself, so it
    // may outlive this store. Take it once loaded.
    std::function<void(const QString& path)> photoFetcher() const;
    // The reports' originals for writing a whole data set; a home that keeps
    // them apart reads each when asked. Any thread may call the function.
    std::function<JsonText(const Report&)> originals() const;
    // Whether a data set is stored yet (a restore's safety backup keeps it).
    bool hasStoredData() const;

    // A backup with `prefix` (see backup.h), for the logic units' safety backups.
    QString safetyBackup(const QString& prefix, const BackupProgress& progress = {}) override;

    // Why the automatic backup of `load` failed; empty when it ran or was not due.
    // Loading itself still succeeds, so the program starts with its data.
    QString automaticBackupError;

    // Name of the lock file held inside the data directory while open.
    static const char* lockFileName();
    // Removes the lock of the data directory `root` that names another
    // computer (after the user confirmed that it no longer runs there).
    // Throws DataInUseError when a program on this computer holds it.
    static void forceUnlock(const QString& root);
    // Milliseconds a lock file may stay empty or unreadable before it counts
    // as left behind by a program that was stopped while creating it.
    static constexpr int lockGraceMs = 2000;

    // What `load` had to put right before reading (a restore that was cut
    // off and has been undone); empty when nothing. The window shows it.
    QString recoveryNotice;

Q_SIGNALS:
    // After every successful save (a restore and the start's reading end
    // with one), on the user-interface thread: whatever shows the data set
    // builds itself again. Connected in order; the window's frame rebuilds
    // its search index before its page (see shell.h).
    void changed();
    // The shared database became unreachable or reachable again (see
    // serverReachable); on the user-interface thread.
    void serverStateChanged();
    // A save has been waiting for a while (another computer holding its
    // turn, a slow network): true then, false when it is through.
    void slowSave(bool waiting);

private:
    void acquireLock();
    void openDatabase(const std::function<void(int64_t, int64_t)>* progress);
    void watchDatabase();
    void reloadAfterConflict();
    [[noreturn]] void failSave(std::exception_ptr failure);
    void connectionLost(const QString& reason);
    void tryReconnect();
    void loadData(const QString& root, const std::function<void(int64_t, int64_t)>* progress);
    void notify();

    struct SaveJob;
    void finishSave(const std::shared_ptr<SaveJob>& job);
    void waitFor(const std::shared_ptr<SaveJob>& job);

    std::shared_ptr<SaveJob> saving_;
    std::vector<QEventLoop*> waiters_;
    std::unique_ptr<QObject> context_;  // receives the finished saves on the user-interface thread

    QString root_;
    QString photos_;
    QString backups_;
    bool loaded_ = false;
    bool snapshot_ = false;
    std::unique_ptr<QLockFile> lock_;
    QString database_;
    std::shared_ptr<StoreHome> home_;
    std::unique_ptr<QSocketNotifier> notifier_;
    // The data folder's data set as last saved or read: what a failed save
    // puts back (a shared home keeps its own, see StoreHome::written).
    std::shared_ptr<const Data> saved_;
    QString serverProblem_;
    int reconnectDelayMs_ = 0;
    std::thread reconnecting_;
};

}  // namespace saku
