#pragma once

// The data set kept on a PostgreSQL server, shared by the office's
// computers. Each record is a row holding its canonical JSON; a save writes
// only the records that differ from what this computer read or last saved,
// in one transaction, and refuses the whole save when another computer
// changed one of the same records meanwhile. Report originals and photo
// files live in tables of their own and are read only when needed.

#include "core/models.h"
#include "storage/store_home.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <set>

namespace saku {

class PgConnection;

class DatabaseHome : public StoreHome {
public:
    // Connects and checks the schema. `localRoot` is this computer's folder,
    // whose "photos" folder caches the photo files. Throws
    // DatabaseUnavailableError when the server cannot be reached, Error for
    // a database without (or with a newer) schema.
    DatabaseHome(const QString& connectionString, const QString& localRoot);
    ~DatabaseHome() override;
    DatabaseHome(const DatabaseHome&) = delete;
    DatabaseHome& operator=(const DatabaseHome&) = delete;

    // How messages name the home of a connection string.
    static QString nameFor(const QString& connectionString);

    // Reads the whole data set (without the reports' originals) from one
    // consistent snapshot; saves compare with it from then on.
    Data read(const ReadProgress* progress = nullptr) override;
    bool holds(const Data& data) override;

    // Writes what differs between `data` and what was read or last saved, in
    // one transaction, and tells the other computers. Throws
    // DataConflictError (nothing written) when another computer changed or
    // removed one of the records this save changes, or added one with the
    // same identifier; DatabaseUnavailableError when the connection is gone
    // (nothing written; the next write after it is back writes the change);
    // Error for other failures. Runs on any one thread at a time.
    void write(const Data& data) override;

    // Brings `data` up to what other computers saved since the last read,
    // write or refresh. Records this computer changed and has not saved yet
    // are left as they are (their save then meets the conflict). Returns
    // whether anything changed.
    bool refresh(Data& data) override;

    // Whether the database holds a record or history.
    bool hasData() override;

    // Replaces every record, original, photo and the history with `data`'s
    // in one transaction (a restore); photo files come from below
    // `photoRoot`. Returns the data set as read back. Throws as write does.
    Data replace(const Data& data, const QString& photoRoot) override;
    Data written() const override;
    int64_t changeNumber() const override;
    void reopen() override;

    // A report's original as the package held it, from the server. Any
    // thread may call it.
    JsonText original(const QString& reportId) const;
    // The reports' originals, one at a time, for writing a whole data set.
    std::function<JsonText(const Report&)> originals() const override;
    // Copies a stored photo file into `file` (written completely or not at
    // all; nothing when the server holds no such photo). Any thread.
    void fetchPhoto(const QString& path, const QString& file) const override;

    // Socket that becomes readable when another computer saved; -1 when the
    // connection is down.
    int notificationSocket() const override;
    // Reads the notifications waiting on the socket; true when another
    // computer saved.
    bool takeNotifications() override;

    // The original that reports read from the server hold until theirs is
    // asked for (see original()).
    static const JsonText& placeholderOriginal();

    // Test hook: called before each statement of every write with its
    // number (from 1); throwing from it cuts the write off there.
    static void setWriteFaultHook(std::function<void(int)> hook);

    // Record kinds as the rows name them.
    enum Kind { employee, externalSupport, company, site, report, issue, holiday, kindCount };

    struct Row {
        int64_t version = 0;
        int64_t position = 0;
    };

private:
    struct Plan;  // what a write has to do (see the source)
    Plan plan(const Data& data) const;
    void listen();
    Data readLocked();
    void reconnect(PgConnection& db);
    static int64_t counter(PgConnection& db, int64_t* generation);
    static int64_t takeTurn(PgConnection& db);
    PgConnection& reader() const;

    QString connectionString_;
    QString localRoot_;
    std::unique_ptr<PgConnection> connection_;
    // The connection serves one caller at a time (a save on a worker thread,
    // the window's notifications on its own).
    mutable std::mutex connectionMutex_;

    // What the server held at the last read, write or refresh.
    Data base_;
    std::array<QHash<QString, Row>, kindCount> rows_;
    int64_t settingsVersion_ = 0;
    int64_t lastSeen_ = 0;
    int64_t historyGeneration_ = 0;
    std::set<int64_t> ownChanges_;
    QSet<QString> photos_;

    mutable std::mutex readerMutex_;
    mutable std::unique_ptr<PgConnection> reader_;
};

}  // namespace saku
