/*
 * Keeps the data set in PostgreSQL and sends a save as the difference from base_, the state last
 * read or written. rows_ holds the version and position of the stored records, and lastSeen_ the
 * save number up to which base_ is complete. read() fills these first; write() then diffs, takes
 * its turn on a counter row and gives up on a version mismatch, while refresh() merges newer rows
 * around unsaved local changes. replace() overwrites everything and reads it back.
 * connectionMutex_ guards this state; originals and photos are fetched over a second connection
 * with its own mutex.
 */
#include "storage/database/database_home.h"

#include "core/data_set.h"
#include "formats/json.h"
#include "platform/byte_sink.h"
#include "platform/file_io.h"
#include "storage/database/database_schema.h"
#include "storage/database/pg_connection.h"
#include "storage/photo_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <limits>
#include <optional>
#include <tuple>

namespace saku {

// One statement of a save, worked out before the transaction starts.
struct DatabaseChange {
    // A move changes only the position of an otherwise equal record; an update can carry a new
    // position as well.
    enum Type { insert, update, remove, move } type;
    int kind;
    QString key;
    std::string text;
    // The version the row had when last read or written. Updates and removals go through only
    // while the row still has it; an insert leaves it at 0.
    int64_t version = 0;
    int64_t position = 0;
    QString packageHash;
    QString companyName;             // an inserted company's name
    // Points into the data set being saved, which therefore has to outlive the list of changes.
    const Report* report = nullptr;  // inserted or changed report
    // Set when the report brings an original of its own that has to go to saku_originals; the row
    // text never contains it.
    bool newOriginal = false;
};

namespace {

// Has to stay the same as the channel name written out in listen(), or the other computers would
// miss the notifications.
constexpr const char* kChannel = "saku_changes";
constexpr const char* kSettingsKind = "settings";
constexpr const char* kSettingsId = "data";

const char* kindName(int kind) {
    // Indexed by the kind numbers of DatabaseHome, so the order here has to follow them. The names
    // are stored in saku_records.kind: renaming one would make the existing rows unreadable,
    // because a read stops at a kind it does not know.
    static const char* names[] = {"employee", "externalSupport", "externalSupportCompany", "site",
                                  "report",   "issue",           "companyHoliday"};
    return names[kind];
}

// Gives -1 for a name outside the list, which includes the settings row, so callers test for
// kSettingsKind separately.
int kindOf(std::string_view name) {
    for (int k = 0; k < DatabaseHome::kindCount; ++k)
        if (name == kindName(k)) return k;
    return -1;
}

// The records' own identifiers; a holiday is named by its date.
QString idOf(const Employee& r) { return r.id; }
QString idOf(const ExternalSupport& r) { return r.id; }
QString idOf(const ExternalSupportCompany& r) { return r.id; }
QString idOf(const Site& r) { return r.id; }
QString idOf(const Report& r) { return r.id; }
QString idOf(const Issue& r) { return r.id; }
QString idOf(const CompanyHoliday& r) { return dateTimeText(r.date); }

// Row keys of a list: the identifier, and for the second and later record
// with the same identifier the identifier with its count, so that every
// record has a row of its own whatever the list holds.
template <typename T>
std::vector<QString> keysOf(const std::vector<T>& list) {
    // The identifiers A, B, A give the keys A, B and A followed by the separator and 1. The first
    // record keeps the bare identifier. The count depends on the order in the list, so swapping
    // two records with the same identifier swaps their keys too.
    std::vector<QString> keys;
    keys.reserve(list.size());
    QHash<QString, int> seen;
    for (const T& r : list) {
        QString key = idOf(r);
        const int n = seen[key]++;
        if (n > 0) key += QChar(0x1f) + QString::number(n);
        keys.push_back(std::move(key));
    }
    return keys;
}

// Compares the address of the text, not its content: only a value that shares the placeholder's
// own buffer counts, and another text with equal content does not.
bool isPlaceholder(const JsonText& original) {
    return original.text().data() == DatabaseHome::placeholderOriginal().text().data();
}

template <typename T>
bool sameRecord(const T& a, const T& b) {
    return a == b;
}

// Reports compare without their originals, which never change after the
// import; an original is compared only when it was replaced.
bool sameRecord(const Report& a, const Report& b) {
    // A report field missing from this comparison could change without being saved, since
    // diffList() writes only what differs here.
    if (std::tie(a.id, a.personId, a.employeeId, a.worker, a.date, a.updatedAt, a.receivedAt, a.hash, a.works,
                 a.appliedRate) != std::tie(b.id, b.personId, b.employeeId, b.worker, b.date, b.updatedAt, b.receivedAt,
                                            b.hash, b.works, b.appliedRate))
        return false;
    // A shared buffer settles the matter at once; the full comparison runs only for two separate
    // texts.
    return a.original.text().data() == b.original.text().data() || a.original == b.original;
}

// replace() compares this text with the stored one to tell an unchanged row, so the same record
// has to give the same text each time.
template <typename T>
std::string textOf(const T& r) {
    StringSink sink;
    CanonicalJsonWriter w(sink);
    r.write(w);
    w.flush();
    return std::move(sink.out);
}

// The row of a report holds the placeholder in place of the original, which has its own table.
// That keeps the originals out of every read of saku_records.
std::string textOf(const Report& r) {
    StringSink sink;
    CanonicalJsonWriter w(sink);
    r.write(w, DatabaseHome::placeholderOriginal());
    w.flush();
    return std::move(sink.out);
}

template <typename T>
T recordFrom(const Json& value) {
    return T::fromJson(value);
}

// The counterpart of textOf(Report): a report read from its row carries the shared placeholder, by
// which originals() later knows that it has to ask the server.
template <>
Report recordFrom<Report>(const Json& value) {
    return Report::fromJson(value, DatabaseHome::placeholderOriginal());
}

template <typename T>
T recordFrom(std::string_view text) {
    return recordFrom<T>(parseJson(text));
}

// Copies the data set's own values (those outside its lists).
void takeSettings(Data& into, const Data& from) {
    // A setting added to Data has to be added here and in sameSettings(). Without the first it
    // would be neither stored nor loaded, without the second a change to it alone would not start
    // a save.
    into.introducedAt = from.introducedAt;
    into.lastBackupAt = from.lastBackupAt;
    into.laborMinutesPerDay = from.laborMinutesPerDay;
    into.legalHolidayWeekday = from.legalHolidayWeekday;
    into.weekStartWeekday = from.weekStartWeekday;
    into.agreementYearStartMonth = from.agreementYearStartMonth;
    into.officeName = from.officeName;
}

// The data set's own values, as their row holds them.
std::string settingsText(const Data& data) {
    // Only the settings are copied into a fresh Data, so the records and the history of the data
    // set do not end up in the settings row.
    Data values;
    takeSettings(values, data);
    return textOf(values);
}

bool sameSettings(const Data& a, const Data& b) {
    return std::tie(a.introducedAt, a.lastBackupAt, a.laborMinutesPerDay, a.legalHolidayWeekday, a.weekStartWeekday,
                    a.agreementYearStartMonth, a.officeName) ==
           std::tie(b.introducedAt, b.lastBackupAt, b.laborMinutesPerDay, b.legalHolidayWeekday, b.weekStartWeekday,
                    b.agreementYearStartMonth, b.officeName);
}

// Calls `f(kind, list)` for every list of the data set.
template <typename D, typename F>
void forEachList(D& data, F&& f) {
    // The one place that ties a kind number to its list. The callback is generic, because each
    // list has another element type.
    f(DatabaseHome::employee, data.employees);
    f(DatabaseHome::externalSupport, data.externalSupports);
    f(DatabaseHome::company, data.externalSupportCompanies);
    f(DatabaseHome::site, data.sites);
    f(DatabaseHome::report, data.reports);
    f(DatabaseHome::issue, data.issues);
    f(DatabaseHome::holiday, data.companyHolidays);
}

// The changes that turn `base` into `current` for one list.
template <typename T>
void diffList(int kind, const std::vector<T>& current, const std::vector<T>& base,
              const QHash<QString, DatabaseHome::Row>& rows, std::vector<DatabaseChange>& out) {
    const std::vector<QString> keys = keysOf(current);
    const std::vector<QString> baseKeys = keysOf(base);
    // Both lists are matched by key rather than by place, so a record that moved is still compared
    // with its own earlier self.
    QHash<QString, size_t> baseIndex;
    baseIndex.reserve(qsizetype(base.size()));
    for (size_t i = 0; i < base.size(); ++i) baseIndex.insert(baseKeys[i], i);

    // Positions: the stored ones while the list keeps their order and only
    // grows at its end; otherwise the list is numbered anew.
    int64_t last = std::numeric_limits<int64_t>::min();
    // With stored positions 0, 1, 2 for a, b, c and a current list a, c, d, the order still holds:
    // a and c keep 0 and 2, and d gets 3. With d, a, b a known record follows a new one, so the
    // list is numbered 0, 1, 2 and a and b become moves.
    int64_t highest = -1;
    for (const auto& row : rows) highest = std::max(highest, row.position);
    bool ordered = true;
    bool seenNew = false;
    for (size_t i = 0; i < current.size() && ordered; ++i) {
        const auto row = rows.constFind(keys[i]);
        // The same test as `known` below: a record counts as stored only when both the base and
        // the rows have it.
        if (row == rows.constEnd() || !baseIndex.contains(keys[i])) {
            seenNew = true;
            continue;
        }
        if (seenNew || row->position < last) ordered = false;
        last = row->position;
    }
    // Counts on from the highest position among the rows, including those of records about to be
    // removed, so an added record gets a place behind all of them.
    int64_t next = highest + 1;

    QSet<QString> present;
    present.reserve(qsizetype(current.size()));
    for (size_t i = 0; i < current.size(); ++i) {
        const QString& key = keys[i];
        present.insert(key);
        const auto b = baseIndex.constFind(key);
        const auto row = rows.constFind(key);
        // Both are needed: the base to see whether the record changed, the row for the version to
        // check against on the server.
        const bool known = b != baseIndex.constEnd() && row != rows.constEnd();
        const int64_t position = ordered ? (known ? row->position : next++) : int64_t(i);
        DatabaseChange c{DatabaseChange::insert, kind, key, {}, 0, position, {}, {}, nullptr, false};
        if constexpr (std::is_same_v<T, Report>) c.packageHash = current[i].hash;
        if constexpr (std::is_same_v<T, ExternalSupportCompany>) c.companyName = current[i].name;
        if (!known) {
            c.text = textOf(current[i]);
            if constexpr (std::is_same_v<T, Report>) {
                c.report = &current[i];
                c.newOriginal = !isPlaceholder(current[i].original);
            }
            out.push_back(std::move(c));
            continue;
        }
        c.version = row->version;
        const T& before = base[*b];
        if (!sameRecord(current[i], before)) {
            c.type = DatabaseChange::update;
            c.text = textOf(current[i]);
            if constexpr (std::is_same_v<T, Report>) {
                c.report = &current[i];
                // The address decides, so a replaced original is written again even when its text
                // is equal. The placeholder is excluded, because it stands for an original the
                // server already has.
                c.newOriginal = current[i].original.text().data() != before.original.text().data() &&
                                !isPlaceholder(current[i].original);
            }
            out.push_back(std::move(c));
        } else if (position != row->position) {
            c.type = DatabaseChange::move;
            out.push_back(std::move(c));
        }
    }
    // What is left in the base but no longer in the current list was removed here. Without a row
    // there is no version to check a removal against, so such a record is passed over.
    for (size_t i = 0; i < base.size(); ++i) {
        if (present.contains(baseKeys[i])) continue;
        const auto row = rows.constFind(baseKeys[i]);
        if (row == rows.constEnd()) continue;
        DatabaseChange c{DatabaseChange::remove, kind, baseKeys[i], {},      row->version,
                         row->position,          {},   {},          nullptr, false};
        out.push_back(std::move(c));
    }
}

// The bytes of the photo file of `path` below `root`; none for a path outside
// it or a file that is not there (it stays missing). Throws Error when the
// file is there but cannot be read.
std::optional<QByteArray> photoBytes(const QString& root, const QString& path) {
    QString file;
    try {
        file = resolveManagedPath(root, path);
    } catch (const Error&) {
        return std::nullopt;
    }
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    QByteArray bytes = f.readAll();
    // A read that broke off would otherwise store a cut photo, and write() never overwrites a path
    // the server already holds.
    if (f.error() != QFileDevice::NoError)
        throw Error(QStringLiteral("写真ファイルを読み込めませんでした: %1").arg(file));
    return bytes;
}

// Every managed photo path of a report.
QStringList photoPathsOf(const Report& report) {
    QStringList paths;
    for (const Work& w : report.works)
        for (const Photo& p : w.photos)
            if (!p.path.isEmpty()) paths.append(p.path);
    return paths;
}

// The history entries of `current` that `base` does not hold, in their
// order. The history is only ever appended to, but other computers' entries
// arrive in between this computer's, so this computer's own new entries are
// the ones left over once each entry of `base` has been matched.
std::vector<const AuditEntry*> newEntriesOf(const std::vector<AuditEntry>& current,
                                            const std::vector<AuditEntry>& base) {
    // The result points into `current`, so it is valid only while that list stays unchanged.
    std::vector<const AuditEntry*> added;
    // The usual case: base is where current starts.
    size_t common = 0;
    while (common < base.size() && common < current.size() && current[common] == base[common]) ++common;
    if (common == base.size()) {
        for (size_t i = common; i < current.size(); ++i) added.push_back(&current[i]);
        return added;
    }
    // Entries are counted, not just noted, so that equal ones match one for one. Say A is saved, X
    // was added here and refresh() then appended B to both lists: current is A, X, B and the base
    // A, B. The common start is A, B is matched by its count, and X is left as new.
    QHash<QString, int> known;
    auto keyOf = [](const AuditEntry& e) {
        return QString::number(e.at.micros()) + QChar(0x1f) + e.action + QChar(0x1f) + e.target + QChar(0x1f) + e.note;
    };
    for (size_t i = common; i < base.size(); ++i) ++known[keyOf(base[i])];
    for (size_t i = common; i < current.size(); ++i) {
        auto it = known.find(keyOf(current[i]));
        if (it != known.end() && *it > 0) {
            --*it;
            continue;
        }
        added.push_back(&current[i]);
    }
    return added;
}

// Marks a statement that found another computer's change in its way. It stays inside this file:
// rethrowSaveFailure() turns it into DataConflictError.
class Conflict {};

// What a failed save throws: another computer's change as the conflict, a
// save that could not get its turn in time as such.
// The end of a saving transaction: the other computers are told of save
// `changeNumber`, which they read once it is committed.
void commitSave(PgConnection& db, int64_t changeNumber) {
    // PostgreSQL delivers a notification only when its transaction commits, so a save that is
    // rolled back announces nothing.
    db.exec("SELECT pg_notify($1, $2)", {kChannel, changeNumber});
    db.exec("COMMIT");
}

// The wait named in the message is rounded up to whole seconds, so 2500 ms reads as 3.
[[noreturn]] void rethrowSaveFailure(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const Conflict&) {
        throw DataConflictError();
    } catch (const DatabaseError& e) {
        // A record added twice at once, or two saves waiting on each other.
        if (e.sqlState() == QLatin1String("23505") || e.sqlState() == QLatin1String("40001") ||
            e.sqlState() == QLatin1String("40P01"))
            throw DataConflictError();
        // The turn did not come within the wait (lock_timeout).
        if (e.sqlState() == QLatin1String("55P03"))
            throw SaveWaitError(
                QStringLiteral(
                    "ほかのパソコンが保存中のため、%1秒待っても保存できませんでした。変更は保存されていません。"
                    "しばらくしてからもう一度操作してください。")
                    .arg((PgConnection::lockWaitMs() + 999) / 1000));
        // Other database errors pass on unchanged, and so does an exception of another type, which
        // no handler here catches.
        throw;
    }
}

// A saving transaction that failed: rolled back (when the connection still
// stands) and the failure passed on as rethrowSaveFailure says.
[[noreturn]] void abandonSave(PgConnection& db, const std::exception_ptr& failure) {
    try {
        // A failing rollback is swallowed, so that the caller gets the failure that ended the save
        // and not the one that followed from it.
        if (db.isOpen()) db.exec("ROLLBACK");
    } catch (const Error&) {}
    rethrowSaveFailure(failure);
}

// The hook gets the number of the step about to run, counted from 1 within one save. It is called
// inside the transaction's try block, so an exception it throws ends the save just as a failed
// statement would.
std::function<void(int)>& writeFaultHook() {
    static std::function<void(int)> hook;
    return hook;
}

}  // namespace

void DatabaseHome::setWriteFaultHook(std::function<void(int)> hook) { writeFaultHook() = std::move(hook); }

const JsonText& DatabaseHome::placeholderOriginal() {
    // One instance for the whole program, since isPlaceholder() recognises it by the address of
    // its text.
    static const JsonText placeholder;
    return placeholder;
}

DatabaseHome::DatabaseHome(const QString& connectionString, const QString& localRoot)
    : connectionString_(connectionString),
      localRoot_(localRoot),
      connection_(std::make_unique<PgConnection>(connectionString)) {
    // Listening starts before the first read, so a save committed between the two still announces
    // itself.
    openSchema(*connection_);
    listen();
}

DatabaseHome::~DatabaseHome() = default;

// PostgreSQL ties LISTEN to the session, which is why reconnect() has to repeat it on a new one.
void DatabaseHome::listen() { connection_->exec("LISTEN saku_changes"); }

namespace {

// A row that cannot be read as its kind stops the start: the program never
// goes on with a data set it read only in part, and never writes over it.
[[noreturn]] void unreadableRow(const QString& server, std::string_view kind, const QString& id,
                                const QString& reason) {
    throw Error(QStringLiteral("データベース（%1）の表 saku_records の行（種類 %2、ID %3）を読み込めません: %4\n"
                               "データベースはそのままです。")
                    .arg(server, QString::fromUtf8(kind.data(), qsizetype(kind.size())), id, reason));
}

// Whether a row's key is the key that a record with `id` gets (see keysOf).
bool keyFits(const QString& key, const QString& id) {
    // Accepts the bare identifier, or the identifier followed by the separator and a number, which
    // takes at least two more characters. For the identifier A, the key AB fails because its
    // second character is not the separator.
    if (key == id) return true;
    if (!key.startsWith(id) || key.size() < id.size() + 2 || key.at(id.size()) != QChar(0x1f)) return false;
    bool number = false;
    key.mid(id.size() + 1).toInt(&number);
    return number;
}

}  // namespace

// Takes the data set's turn for a saving transaction: every one updates the
// counter row first, so saves take turns until their commit and are
// numbered in order. Returns this save's number.
int64_t DatabaseHome::takeTurn(PgConnection& db) {
    // The update locks the counter row until the commit or rollback, which makes other saves wait
    // here. A save rolled back also takes back its increase, so committed numbers have no gaps;
    // write() relies on that when it compares its number with lastSeen_ + 1.
    const PgResult meta = db.exec("UPDATE saku_meta SET change_count = change_count + 1 RETURNING change_count");
    if (meta.rows() != 1) counter(db, nullptr);  // names the missing row
    return meta.number(0, 0);
}

// The save counter; a database without its row cannot take saves in turn.
int64_t DatabaseHome::counter(PgConnection& db, int64_t* generation) {
    const PgResult meta = db.exec("SELECT change_count, history_generation FROM saku_meta");
    if (meta.rows() != 1)
        throw Error(QStringLiteral("データベース（%1）の表 saku_meta に保存番号の行がありません。"
                                   "「saku-cli db init」で修復してください。")
                        .arg(db.serverName()));
    if (generation) *generation = meta.number(0, 1);
    return meta.number(0, 0);
}

void DatabaseHome::reconnect(PgConnection& db) {
    // Does nothing on an open connection, so the callers can begin with it each time, outside any
    // transaction.
    if (db.isOpen()) return;
    db.ensureOpen();
    listen();
}

Data DatabaseHome::read(const ReadProgress*) {
    std::lock_guard lock(connectionMutex_);
    return readLocked();
}

// Expects connectionMutex_ to be held, so that replace() can read back under the lock it already
// has. The results are gathered in locals and become the new base only after the commit, so a row
// that cannot be read leaves the earlier state in place.
Data DatabaseHome::readLocked() {
    PgConnection& db = *connection_;
    reconnect(db);
    Data data;
    std::array<QHash<QString, Row>, kindCount> rows;
    QSet<QString> photos;
    int64_t settingsVersion = 0;
    // Repeatable read gives all the queries one snapshot. Otherwise a save landing between them
    // could leave the counter, the records and the history at different points, and refresh()
    // would skip or repeat it.
    db.exec("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    try {
        int64_t generation = 0;
        const int64_t seen = counter(db, &generation);

        // The identifier settles equal positions. Its byte order does not depend on the server's
        // locale, and sortByRows() uses the same one.
        const PgResult records = db.exec(
            "SELECT kind, id, position, version, deleted, data FROM saku_records "
            "ORDER BY kind, position, id COLLATE \"C\"");
        const QString server = db.serverName();
        bool settingsSeen = false;
        for (int i = 0; i < records.rows(); ++i) {
            const std::string_view kind = records.text(i, 0);
            const QString key = records.string(i, 1);
            const bool deleted = records.text(i, 4) == "t";
            // A removed record leaves its row behind without data. That is how refresh() on
            // another computer learns of the removal.
            if (deleted) {
                if (!records.isNull(i, 5))
                    unreadableRow(server, kind, key, QStringLiteral("削除済みの行にデータが残っています"));
                continue;
            }
            if (records.isNull(i, 5)) unreadableRow(server, kind, key, QStringLiteral("データがありません"));
            const std::string_view text = records.text(i, 5);
            const int k = kindOf(kind);
            if (kind != kSettingsKind && k < 0) unreadableRow(server, kind, key, QStringLiteral("知らない種類です"));
            try {
                if (kind == kSettingsKind) {
                    if (key != QLatin1String(kSettingsId) || settingsSeen)
                        unreadableRow(server, kind, key, QStringLiteral("設定の行は data の1行だけのはずです"));
                    settingsSeen = true;
                    const Json values = parseJson(text);
                    if (!values.isObject()) throw DataFormatError(QStringLiteral("オブジェクトではありません"));
                    // Only the settings are taken over, as the lists come from their own rows.
                    takeSettings(data, Data::fromJson(values));
                    settingsVersion = records.number(i, 3);
                    continue;
                }
                // Visits all lists and acts on the one of this kind; this is how a kind number
                // known only at run time finds its element type.
                forEachList(data, [&](int listKind, auto& list) {
                    if (listKind != k) return;
                    using T = typename std::decay_t<decltype(list)>::value_type;
                    const Json value = parseJson(text);
                    if (!value.isObject()) throw DataFormatError(QStringLiteral("オブジェクトではありません"));
                    T record = recordFrom<T>(value);
                    // A row whose record has another identifier would get a different key at the
                    // next diff, and would then be saved as one removed and one new record.
                    if (!keyFits(key, idOf(record)))
                        unreadableRow(server, kind, key,
                                      QStringLiteral("データのID（%1）が行のIDと違います").arg(idOf(record)));
                    list.push_back(std::move(record));
                });
            } catch (const JsonParseError& e) {
                unreadableRow(server, kind, key, e.message());
            } catch (const DataFormatError& e) {
                unreadableRow(server, kind, key, e.message());
            }
            // The settings row has already gone on to the next round, so k is a valid index here.
            // The row is remembered for removals, version checks and positions of later saves.
            rows[size_t(k)].insert(key, Row{records.number(i, 3), records.number(i, 2)});
        }
        const PgResult history = db.exec("SELECT seq, data FROM saku_history ORDER BY seq");
        data.audit.reserve(size_t(history.rows()));
        for (int i = 0; i < history.rows(); ++i) {
            try {
                const Json entry = parseJson(history.text(i, 1));
                if (!entry.isObject()) throw DataFormatError(QStringLiteral("オブジェクトではありません"));
                data.audit.push_back(AuditEntry::fromJson(entry));
            } catch (const Error& e) {
                throw Error(QStringLiteral("データベース（%1）の表 saku_history の行（番号 %2）を読み込めません: %3\n"
                                           "データベースはそのままです。")
                                .arg(server, history.string(i, 0), e.message()));
            }
        }
        // Only the paths are read; they tell write() which photos it need not upload. The bytes
        // come through fetchPhoto() when wanted.
        const PgResult photoRows = db.exec("SELECT path FROM saku_photos");
        for (int i = 0; i < photoRows.rows(); ++i) photos.insert(photoRows.string(i, 0));
        db.exec("COMMIT");

        // This number comes from the same snapshot as the rows, so the next refresh starts exactly
        // behind what was read.
        lastSeen_ = seen;
        historyGeneration_ = generation;
    } catch (...) {
        try {
            db.exec("ROLLBACK");
        } catch (const Error&) {}
        throw;
    }
    base_ = data;
    rows_ = std::move(rows);
    photos_ = std::move(photos);
    settingsVersion_ = settingsVersion;
    // The snapshot already includes this computer's saves up to `seen`, so none of them has to be
    // skipped later.
    ownChanges_.clear();
    return data;
}

bool DatabaseHome::hasData() {
    std::lock_guard lock(connectionMutex_);
    // Rows of removed records do not count, but a settings row does, and so does a single history
    // entry.
    const PgResult r = connection_->exec(
        "SELECT EXISTS (SELECT 1 FROM saku_records WHERE NOT deleted) OR EXISTS (SELECT 1 FROM saku_history)");
    return r.text(0, 0) == "t";
}

QString DatabaseHome::nameFor(const QString& connectionString) {
    return QStringLiteral("データベースサーバー（%1）").arg(PgConnection::describe(connectionString));
}

// What a write of `data` has to do.
struct DatabaseHome::Plan {
    std::vector<DatabaseChange> changes;
    bool settingsChanged = false;
    std::vector<const AuditEntry*> newEntries;
    bool empty() const { return changes.empty() && !settingsChanged && newEntries.empty(); }
};

DatabaseHome::Plan DatabaseHome::plan(const Data& data) const {
    Plan p;
    // Goes through every pair of lists and keeps those of the same type and kind. The type test
    // has to happen at compile time, because diffList() does not compile for two different element
    // types.
    forEachList(data, [&](int kind, const auto& list) {
        forEachList(base_, [&](int baseKind, const auto& baseList) {
            if constexpr (std::is_same_v<std::decay_t<decltype(list)>, std::decay_t<decltype(baseList)>>)
                if (kind == baseKind) diffList(kind, list, baseList, rows_[size_t(kind)], p.changes);
        });
    });
    // Version 0 means that no settings row was read, so the first save writes one even when the
    // settings equal the defaults.
    p.settingsChanged = !sameSettings(data, base_) || settingsVersion_ == 0;
    p.newEntries = newEntriesOf(data.audit, base_.audit);
    return p;
}

// Makes the same comparison as write() without asking the server, so true means that write() would
// return at once.
bool DatabaseHome::holds(const Data& data) {
    std::lock_guard lock(connectionMutex_);
    return plan(data).empty();
}

// The plan is made before the transaction, and an empty one takes no turn and no save number. The
// members change only after the commit, so after a failure base_ and rows_ still describe what was
// last read or written, and a new try works out its changes from there.
void DatabaseHome::write(const Data& data) {
    std::lock_guard lock(connectionMutex_);
    const Plan p = plan(data);
    if (p.empty()) return;
    const std::vector<DatabaseChange>& changes = p.changes;
    const bool settingsChanged = p.settingsChanged;

    PgConnection& db = *connection_;
    reconnect(db);
    int statement = 0;
    auto step = [&] {
        if (writeFaultHook()) writeFaultHook()(++statement);
    };

    // Collected during the transaction and applied to rows_ after the commit; an entry without a
    // row stands for a removed record.
    std::vector<std::tuple<int, QString, std::optional<Row>>> rowUpdates;
    QSet<QString> uploaded;
    int64_t settingsVersion = settingsVersion_;
    int64_t changeNumber = 0;
    // Under PostgreSQL's default isolation each statement sees what was committed before it began.
    // Once the turn is taken, the statements therefore meet the rows as the previous save left
    // them.
    db.exec("BEGIN");
    try {
        // Saves take turns from here to their commit, so their numbers are
        // committed in order.
        step();
        changeNumber = takeTurn(db);
        checkSchemaForSave(db);

        for (const DatabaseChange& c : changes) {
            const char* kind = kindName(c.kind);
            step();
            switch (c.type) {
            case DatabaseChange::insert: {
                // One company per name: two computers adding a support
                // worker of the same new company at once make it once; the
                // later save is refused, and its retry finds the company.
                // Saves take turns, so what this one reads is what the
                // earlier ones committed.
                if (c.kind == company) {
                    const PgResult same = db.exec(
                        "SELECT 1 FROM saku_records WHERE kind = $1 AND NOT deleted AND id <> $2 AND "
                        "(data::jsonb)->>'name' = $3",
                        {kind, c.key, c.companyName});
                    if (same.rows() > 0) throw Conflict();
                }
                // A row of a record removed earlier is taken again; a live
                // one means another computer added the same record.
                const PgResult r = db.exec(
                    "INSERT INTO saku_records (kind, id, position, version, change_seq, data, package_hash) "
                    "VALUES ($1, $2, $3, 1, $4, $5, $6) ON CONFLICT (kind, id) DO UPDATE SET "
                    "position = EXCLUDED.position, version = saku_records.version + 1, change_seq = "
                    "EXCLUDED.change_seq, deleted = false, data = EXCLUDED.data, package_hash = "
                    "EXCLUDED.package_hash WHERE saku_records.deleted RETURNING version",
                    {kind, c.key, c.position, changeNumber, std::string_view(c.text),
                     c.packageHash.isEmpty() ? PgParam() : PgParam(c.packageHash)});
                // No returned row means that a live one is in the way. A row taken again counts
                // its version on: removed at version 3 it went to 4, and it comes back as 5, so a
                // computer that still remembers 3 cannot overwrite it.
                if (r.rows() != 1) throw Conflict();
                rowUpdates.emplace_back(c.kind, c.key, Row{r.number(0, 0), c.position});
                break;
            }
            case DatabaseChange::update: {
                const PgResult r = db.exec(
                    "UPDATE saku_records SET data = $5, position = $3, version = version + 1, change_seq = $6, "
                    "package_hash = $7 WHERE kind = $1 AND id = $2 AND version = $4 AND NOT deleted",
                    {kind, c.key, c.position, c.version, std::string_view(c.text), changeNumber,
                     c.packageHash.isEmpty() ? PgParam() : PgParam(c.packageHash)});
                // If the row was read at version 3 and another computer saved it as 4, the
                // condition matches nothing. The exception then rolls back the whole save, not
                // just this record.
                if (r.affected() != 1) throw Conflict();
                // The new version is known without asking, since the update went through only on
                // c.version.
                rowUpdates.emplace_back(c.kind, c.key, Row{c.version + 1, c.position});
                break;
            }
            case DatabaseChange::move: {
                // The order of a list is not a change of its records: no
                // version check, and no new version.
                db.exec("UPDATE saku_records SET position = $3, change_seq = $4 WHERE kind = $1 AND id = $2",
                        {kind, c.key, c.position, changeNumber});
                rowUpdates.emplace_back(c.kind, c.key, Row{c.version, c.position});
                break;
            }
            case DatabaseChange::remove: {
                // The row stays as the mark of the removal, with its data emptied and its version
                // raised, so an update prepared elsewhere against the old version is refused.
                const PgResult r = db.exec(
                    "UPDATE saku_records SET deleted = true, data = NULL, version = version + 1, change_seq = $4 "
                    "WHERE kind = $1 AND id = $2 AND version = $3 AND NOT deleted",
                    {kind, c.key, c.version, changeNumber});
                if (r.affected() != 1) throw Conflict();
                // The original has no such mark and is deleted outright.
                if (c.kind == report) db.exec("DELETE FROM saku_originals WHERE report_id = $1", {c.key});
                rowUpdates.emplace_back(c.kind, c.key, std::nullopt);
                break;
            }
            }
            // A report that still carries the placeholder has to skip this, or the placeholder's
            // text would replace the stored original.
            if (c.report && c.newOriginal) {
                step();
                db.exec(
                    "INSERT INTO saku_originals (report_id, data) VALUES ($1, $2) ON CONFLICT (report_id) DO "
                    "UPDATE SET data = EXCLUDED.data",
                    {c.key, std::string_view(c.report->original.textAt(0))});
            }
            if (c.report) {
                // Photo files the server does not have yet go up from this
                // computer's folder; one that is missing here stays missing.
                for (const QString& path : photoPathsOf(*c.report)) {
                    // The first set holds what the server had before this save, the second what
                    // this save has sent. They are kept apart, because a rollback undoes the
                    // uploads.
                    if (photos_.contains(path) || uploaded.contains(path)) continue;
                    const std::optional<QByteArray> bytes = photoBytes(localRoot_, path);
                    // The path is not noted as uploaded, so a later save of the report tries again
                    // if the file has appeared by then.
                    if (!bytes) continue;
                    step();
                    // A path another computer uploaded in the meantime keeps the bytes it has;
                    // only replace() overwrites stored photos.
                    db.exec("INSERT INTO saku_photos (path, bytes) VALUES ($1, $2) ON CONFLICT (path) DO NOTHING",
                            {path, PgParam::binary(*bytes)});
                    uploaded.insert(path);
                }
            }
        }

        if (settingsChanged) {
            step();
            const std::string text = settingsText(data);
            // Without a row this inserts version 1. With one, it goes through only if the version
            // is still the one read, so of two computers changing the settings at once the second
            // is refused. With settingsVersion_ at 0, an existing row of version 1 or higher does
            // not match either.
            const PgResult r = db.exec(
                "INSERT INTO saku_records (kind, id, position, version, change_seq, data) VALUES ($1, $2, 0, 1, $3, "
                "$4) ON CONFLICT (kind, id) DO UPDATE SET data = EXCLUDED.data, version = saku_records.version + 1, "
                "change_seq = EXCLUDED.change_seq WHERE saku_records.version = $5 RETURNING version",
                {kSettingsKind, kSettingsId, changeNumber, std::string_view(text), settingsVersion_});
            if (r.rows() != 1) throw Conflict();
            settingsVersion = r.number(0, 0);
        }

        // The history is only appended to: this save's own entries,
        // whatever happened before it.
        for (const AuditEntry* entry : p.newEntries) {
            step();
            // The temporary text lives until the exec call has returned, which is as long as the
            // view needs it. The save number stored with the entry lets refresh() find it.
            db.exec("INSERT INTO saku_history (change_seq, data) VALUES ($1, $2)",
                    {changeNumber, std::string_view(textOf(*entry))});
        }

        step();
        commitSave(db, changeNumber);
    } catch (...) {
        abandonSave(db, std::current_exception());
    }

    // Reached only after the commit, as abandonSave() never returns.
    for (auto& [kind, key, row] : rowUpdates) {
        if (row)
            rows_[size_t(kind)].insert(key, *row);
        else
            rows_[size_t(kind)].remove(key);
    }
    photos_.unite(uploaded);
    settingsVersion_ = settingsVersion;
    // With lastSeen_ at 7, a save numbered 8 leaves nothing unread and moves it to 8. If another
    // computer took 8 and this save got 9, lastSeen_ stays at 7, so that refresh() still fetches
    // 8; 9 is noted as this computer's own and skipped there.
    if (changeNumber == lastSeen_ + 1)
        lastSeen_ = changeNumber;
    else
        ownChanges_.insert(changeNumber);
    base_ = data;
}

namespace {

// Puts the records of `list` in the order of their rows; records without a
// row (added here, not saved yet) keep their place at the end.
template <typename T>
void sortByRows(std::vector<T>& list, const QHash<QString, DatabaseHome::Row>& rows) {
    const std::vector<QString> keys = keysOf(list);
    // Sorts indexes instead of records, so the keys stay lined up with their records and each
    // record is moved at most once.
    std::vector<size_t> order(list.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    auto position = [&](size_t i) {
        const auto row = rows.constFind(keys[i]);
        // A record without a row counts as the highest position; the stable sort then keeps such
        // records in the order they already had.
        return row == rows.constEnd() ? std::numeric_limits<int64_t>::max() : row->position;
    };
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const int64_t pa = position(a), pb = position(b);
        if (pa != pb) return pa < pb;
        if (pa == std::numeric_limits<int64_t>::max()) return false;
        // The same tie-break as the query in readLocked(), so a refreshed list and a newly read
        // one agree on equal positions.
        return keys[a].toUtf8() < keys[b].toUtf8();
    });
    bool same = true;
    for (size_t i = 0; i < order.size() && same; ++i) same = order[i] == i;
    if (same) return;
    std::vector<T> sorted;
    sorted.reserve(list.size());
    for (size_t i : order) sorted.push_back(std::move(list[i]));
    list = std::move(sorted);
}

}  // namespace

// Brings `data` and base_ up to the newest save and tells whether something from elsewhere came
// in; a round that finds only this computer's own saves returns false. Everything is fetched in
// one short transaction and merged after it, so the merging does not keep the transaction open.
bool DatabaseHome::refresh(Data& data) {
    std::lock_guard lock(connectionMutex_);
    PgConnection& db = *connection_;
    reconnect(db);
    // A single small query covers the common case that nothing was saved since, without a
    // transaction.
    if (counter(db, nullptr) == lastSeen_) return false;

    db.exec("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    int64_t seen = 0, generation = 0;
    std::optional<PgResult> records, history;
    try {
        // Read again inside the snapshot, because another save may have landed since the check
        // above. lastSeen_ must not run ahead of the rows fetched with it.
        seen = counter(db, &generation);
        // A row carries only the number of its latest save, so a record changed by saves 8 and 9
        // comes once, in its newest state.
        records = db.exec(
            "SELECT kind, id, position, version, change_seq, deleted, data FROM saku_records WHERE change_seq > $1 "
            "ORDER BY change_seq",
            {lastSeen_});
        // The generation changes when a restore has replaced the history. The new entries alone
        // would not show which old ones are gone, so the whole history is read.
        if (generation != historyGeneration_)
            history = db.exec("SELECT change_seq, data FROM saku_history ORDER BY seq");
        else
            history =
                db.exec("SELECT change_seq, data FROM saku_history WHERE change_seq > $1 ORDER BY seq", {lastSeen_});
        db.exec("COMMIT");
    } catch (...) {
        try {
            db.exec("ROLLBACK");
        } catch (const Error&) {}
        throw;
    }

    bool changed = false;
    // The changed rows of each kind, in the order they were saved.
    std::array<std::vector<int>, kindCount> byKind;
    for (int i = 0; i < records->rows(); ++i) {
        // This computer's own saves are in base_ since write() and must not be merged a second
        // time.
        if (ownChanges_.count(records->number(i, 4))) continue;
        const std::string_view kindText = records->text(i, 0);
        if (kindText == kSettingsKind) {
            if (records->text(i, 5) == "t") continue;
            // Has to be judged before base_ takes the new values. Settings changed here but not
            // saved stay as they are and keep their old version, so that saving them meets the
            // version check.
            const bool local = !sameSettings(data, base_);
            const Data values = Data::fromJson(parseJson(records->text(i, 6)));
            takeSettings(base_, values);
            if (!local) {
                takeSettings(data, values);
                settingsVersion_ = records->number(i, 3);
            }
            changed = true;
            continue;
        }
        if (const int k = kindOf(kindText); k >= 0) byKind[size_t(k)].push_back(i);
    }
    auto applyKind = [&](int k, auto& list, auto& baseList) {
        using T = typename std::decay_t<decltype(list)>::value_type;
        if (byKind[size_t(k)].empty()) return;
        changed = true;
        auto indexBy = [](const std::vector<QString>& keys) {
            QHash<QString, size_t> index;
            index.reserve(qsizetype(keys.size()));
            for (size_t i = 0; i < keys.size(); ++i) index.insert(keys[i], i);
            return index;
        };
        std::vector<QString> keys = keysOf(list);
        std::vector<QString> baseKeys = keysOf(baseList);
        QHash<QString, size_t> at = indexBy(keys);
        QHash<QString, size_t> baseAt = indexBy(baseKeys);
        // Removals are only marked during the loop. Erasing at once would shift the places that
        // the two indexes point to.
        std::vector<bool> drop(list.size()), baseDrop(baseList.size());
        for (int i : byKind[size_t(k)]) {
            const QString key = records->string(i, 1);
            const bool deleted = records->text(i, 5) == "t";
            const auto here = at.constFind(key);
            const auto there = baseAt.constFind(key);
            // A record already marked for removal counts as absent.
            const bool inList = here != at.constEnd() && !drop[*here];
            const bool inBase = there != baseAt.constEnd() && !baseDrop[*there];
            // A record changed here and not saved keeps this computer's
            // version, and its row its old version, so that its save meets
            // the conflict.
            const bool local = inList ? (!inBase || !sameRecord(list[*here], baseList[*there])) : inBase;
            if (deleted) {
                // The base follows the server in every case, even where this computer's unsaved
                // version of the record is kept.
                if (inBase) baseDrop[*there] = true;
                if (!local) {
                    if (inList) drop[*here] = true;
                    rows_[size_t(k)].remove(key);
                }
                continue;
            }
            T record = recordFrom<T>(records->text(i, 6));
            if (inBase) {
                baseList[*there] = record;
            } else {
                // The size before push_back is the place the record is about to get. The index,
                // the list and its marks have to grow together, because compact() reads one mark
                // for each item.
                baseAt.insert(key, baseList.size());
                baseList.push_back(record);
                baseDrop.push_back(false);
            }
            if (local) continue;
            if (inList) {
                list[*here] = std::move(record);
            } else {
                at.insert(key, list.size());
                list.push_back(std::move(record));
                drop.push_back(false);
            }
            rows_[size_t(k)].insert(key, Row{records->number(i, 3), records->number(i, 2)});
        }
        // Closes the gaps and keeps the order: with b marked in a, b, c, the item c moves to place
        // 1 and the list shrinks to two. The test against i keeps an item from being moved onto
        // itself.
        auto compact = [](auto& items, const std::vector<bool>& dropped) {
            size_t out = 0;
            for (size_t i = 0; i < items.size(); ++i)
                if (!dropped[i]) {
                    if (out != i) items[out] = std::move(items[i]);
                    ++out;
                }
            items.resize(out);
        };
        compact(list, drop);
        compact(baseList, baseDrop);
        // New records were appended at the end, and other computers may have changed positions, so
        // both lists are put in the order of the rows. diffList() would otherwise take the
        // difference for a reordering made here and save it as moves.
        sortByRows(list, rows_[size_t(k)]);
        sortByRows(baseList, rows_[size_t(k)]);
    };
    forEachList(data, [&](int listKind, auto& list) {
        forEachList(base_, [&](int baseKind, auto& baseList) {
            if constexpr (std::is_same_v<std::decay_t<decltype(list)>, std::decay_t<decltype(baseList)>>)
                if (listKind == baseKind) applyKind(listKind, list, baseList);
        });
    });

    if (generation != historyGeneration_) {
        // Both copies become the restored history as a whole, so that the next save does not take
        // its entries for new ones.
        std::vector<AuditEntry> all;
        for (int i = 0; i < history->rows(); ++i) all.push_back(AuditEntry::fromJson(parseJson(history->text(i, 1))));
        data.audit = all;
        base_.audit = std::move(all);
        historyGeneration_ = generation;
        changed = true;
    } else {
        for (int i = 0; i < history->rows(); ++i) {
            // Own entries are in both lists since write(). Others are appended to both, which is
            // how they can land behind entries not saved yet; newEntriesOf() sorts that out.
            if (ownChanges_.count(history->number(i, 0))) continue;
            AuditEntry entry = AuditEntry::fromJson(parseJson(history->text(i, 1)));
            data.audit.push_back(entry);
            base_.audit.push_back(std::move(entry));
            changed = true;
        }
    }
    // Moved on only after everything was merged, so an exception on the way leaves the number
    // where it was.
    lastSeen_ = seen;
    // Own saves up to `seen` lie behind the next query's starting point and need no skipping any
    // more.
    ownChanges_.erase(ownChanges_.begin(), ownChanges_.upper_bound(seen));
    return changed;
}

// Opened at the first use and guarded by readerMutex_, which the caller has to hold. With a
// connection of its own, fetching an original or a photo does not wait for a save or a refresh.
PgConnection& DatabaseHome::reader() const {
    if (!reader_) reader_ = std::make_unique<PgConnection>(connectionString_);
    return *reader_;
}

JsonText DatabaseHome::original(const QString& reportId) const {
    std::lock_guard lock(readerMutex_);
    const PgResult r = reader().exec("SELECT data FROM saku_originals WHERE report_id = $1", {reportId});
    // Never an empty stand-in: a backup or a dump would keep it for good.
    if (r.rows() != 1)
        throw Error(QStringLiteral("データベース（%1）の表 saku_originals に日報（ID %2）の元データがありません。")
                        .arg(reader().serverName(), reportId));
    // The text is copied, because the result it belongs to ends with this function.
    return JsonText::fromCanonical(std::string(r.text(0, 0)), 0);
}

std::function<JsonText(const Report&)> DatabaseHome::originals() const {
    // The function keeps a pointer to this object and must not outlive it. A report with its own
    // original is answered from memory; a placeholder costs a query and can throw.
    return [this](const Report& r) { return isPlaceholder(r.original) ? original(r.id) : r.original; };
}

void DatabaseHome::fetchPhoto(const QString& path, const QString& file) const {
    // The connection is held only for the query: the file is written after,
    // while other fetches use the connection.
    std::optional<PgResult> r;
    {
        std::lock_guard lock(readerMutex_);
        r.emplace(reader().execBinary("SELECT bytes FROM saku_photos WHERE path = $1", {path}));
    }
    // A photo the server does not have is no error here: no file is created, and the caller can
    // tell by its absence.
    if (r->rows() != 1) return;
    // Only a view into the result, which is why `r` is declared outside the locked block and lives
    // until the file is written.
    const std::string_view bytes = r->text(0, 0);
    if (!makePrivateDirectories(QFileInfo(file).absolutePath()))
        throw Error(QStringLiteral("フォルダを作成できませんでした: %1").arg(QFileInfo(file).absolutePath()));
    writeFileAtomically(file, [&](ByteSink& sink) { sink.write(bytes.data(), bytes.size()); });
}

Data DatabaseHome::written() const {
    // A copy of the state last read or saved, without changes that were made since and are not
    // saved yet.
    std::lock_guard lock(connectionMutex_);
    return base_;
}

int64_t DatabaseHome::changeNumber() const {
    std::lock_guard lock(connectionMutex_);
    // The number up to which other computers' saves are known, not that of the latest own save:
    // one made over an unread save leaves it unchanged until the next refresh.
    return lastSeen_;
}

void DatabaseHome::reopen() {
    std::lock_guard lock(connectionMutex_);
    reconnect(*connection_);
}

// Makes the server hold exactly `data`, without the version checks of write(). The reports have to
// carry their originals themselves, since nothing here looks up a placeholder. Photos are read
// below photoRoot, not below the local folder.
Data DatabaseHome::replace(const Data& data, const QString& photoRoot) {
    std::lock_guard lock(connectionMutex_);
    PgConnection& db = *connection_;
    reconnect(db);
    int statement = 0;
    auto step = [&] {
        if (writeFaultHook()) writeFaultHook()(++statement);
    };
    // The keys travel as one JSON array in a single parameter, so their number does not matter and
    // the writer takes care of the quoting.
    auto jsonList = [](const QStringList& items) {
        StringSink sink;
        CanonicalJsonWriter w(sink);
        w.beginArray();
        for (const QString& item : items) w.string(item);
        w.endArray();
        w.flush();
        return std::move(sink.out);
    };

    db.exec("BEGIN");
    try {
        // The data set's turn first, as every save takes it: a save of
        // another computer lands wholly before the restore (and is replaced
        // with everything else) or wholly after it, on the restored records.
        step();
        const int64_t changeNumber = takeTurn(db);
        checkSchemaForSave(db);

        QStringList reportIds;
        forEachList(data, [&](int kind, const auto& list) {
            const std::vector<QString> keys = keysOf(list);
            const char* kindText = kindName(kind);
            for (size_t i = 0; i < list.size(); ++i) {
                using T = typename std::decay_t<decltype(list)>::value_type;
                QString packageHash;
                if constexpr (std::is_same_v<T, Report>) {
                    packageHash = list[i].hash;
                    reportIds.append(keys[i]);
                }
                step();
                // Rows that already hold the record keep their version, so
                // a save of another computer that did not touch them lands.
                db.exec(
                    "INSERT INTO saku_records (kind, id, position, version, change_seq, data, package_hash) VALUES "
                    "($1, $2, $3, 1, $4, $5, $6) ON CONFLICT (kind, id) DO UPDATE SET position = EXCLUDED.position, "
                    "version = saku_records.version + 1, change_seq = EXCLUDED.change_seq, deleted = false, data = "
                    "EXCLUDED.data, package_hash = EXCLUDED.package_hash WHERE saku_records.deleted OR "
                    "saku_records.data IS DISTINCT FROM EXCLUDED.data OR saku_records.position <> EXCLUDED.position",
                    {kindText, keys[i], int64_t(i), changeNumber, std::string_view(textOf(list[i])),
                     packageHash.isEmpty() ? PgParam() : PgParam(packageHash)});
                if constexpr (std::is_same_v<T, Report>) {
                    step();
                    db.exec(
                        "INSERT INTO saku_originals (report_id, data) VALUES ($1, $2) ON CONFLICT (report_id) DO "
                        "UPDATE SET data = EXCLUDED.data WHERE saku_originals.data IS DISTINCT FROM EXCLUDED.data",
                        {keys[i], std::string_view(list[i].original.textAt(0))});
                }
            }
            QStringList keyList;
            for (const QString& key : keys) keyList.append(key);
            step();
            // What the restored list does not name is marked as removed instead of deleted, so the
            // other computers' refresh finds it. An empty list gives an empty subquery, for which
            // NOT IN holds for every row, so all records of the kind are removed.
            db.exec(
                "UPDATE saku_records SET deleted = true, data = NULL, version = version + 1, change_seq = $2 WHERE "
                "kind = $1 AND NOT deleted AND id NOT IN (SELECT jsonb_array_elements_text(($3)::jsonb))",
                {kindText, changeNumber, std::string_view(jsonList(keyList))});
        });
        step();
        // Originals are deleted outright, and without any report in the data set all of them go.
        db.exec("DELETE FROM saku_originals WHERE report_id NOT IN (SELECT jsonb_array_elements_text(($1)::jsonb))",
                {std::string_view(jsonList(reportIds))});

        step();
        // Overwrites the settings whatever their version. The version still goes up, so settings
        // another computer has changed but not saved are refused.
        db.exec(
            "INSERT INTO saku_records (kind, id, position, version, change_seq, data) VALUES ($1, $2, 0, 1, $3, $4) "
            "ON CONFLICT (kind, id) DO UPDATE SET data = EXCLUDED.data, version = saku_records.version + 1, "
            "change_seq = EXCLUDED.change_seq, deleted = false",
            {kSettingsKind, kSettingsId, changeNumber, std::string_view(settingsText(data))});

        // The archive's photos, bytes included: a path the server holds with
        // other bytes takes the archive's.
        QSet<QString> sent;
        for (const Report& r : data.reports)
            for (const QString& path : photoPathsOf(r)) {
                // Several photos may name the same path; it is read and sent once.
                if (sent.contains(path)) continue;
                sent.insert(path);
                const std::optional<QByteArray> bytes = photoBytes(photoRoot, path);
                // A file missing from the archive's folder leaves the server's bytes for that path
                // as they are.
                if (!bytes) continue;
                step();
                db.exec(
                    "INSERT INTO saku_photos (path, bytes) VALUES ($1, $2) ON CONFLICT (path) DO UPDATE SET bytes = "
                    "EXCLUDED.bytes WHERE saku_photos.bytes IS DISTINCT FROM EXCLUDED.bytes",
                    {path, PgParam::binary(*bytes)});
            }

        // The history as the archive holds it; the only place it is
        // replaced, inside the restore's own transaction.
        step();
        db.exec("DELETE FROM saku_history");
        // Tells the other computers to load the history anew; from the save numbers alone they
        // would only see added entries.
        db.exec("UPDATE saku_meta SET history_generation = history_generation + 1");
        for (const AuditEntry& entry : data.audit) {
            step();
            db.exec("INSERT INTO saku_history (change_seq, data) VALUES ($1, $2)",
                    {changeNumber, std::string_view(textOf(entry))});
        }
        step();
        commitSave(db, changeNumber);
    } catch (...) {
        abandonSave(db, std::current_exception());
    }
    // Reading back rebuilds base_, rows_ and the versions, and gives reports with placeholders in
    // place of their originals. The restore is already committed here, so a failure of this read
    // does not undo it.
    return readLocked();
}

int DatabaseHome::notificationSocket() const {
    std::lock_guard lock(connectionMutex_);
    // Belongs to the current connection, so a caller that waits on it has to ask again after a
    // reconnect.
    return connection_->socket();
}

bool DatabaseHome::takeNotifications() {
    std::lock_guard lock(connectionMutex_);
    // Takes all waiting notifications at once and tells only whether there were some; the numbers
    // in them are not needed, as refresh() asks the counter itself. PostgreSQL also notifies the
    // sender, so an own save can give true here while refresh() finds nothing new.
    return !connection_->takeNotifications().empty();
}

}  // namespace saku
