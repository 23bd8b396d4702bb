/*
 * Copies whole data sets between a local folder and a database server, leaving the storage formats
 * to Store. An import loads the folder into one Store and saves the same data through a second one
 * bound to the database; an export loads from the database, then writes data.json and the photo
 * files. Both refuse a target that already holds data, so nothing is merged.
 */
#include "storage/database/database_transfer.h"

#include "formats/json.h"
#include "platform/file_io.h"
#include "storage/database/database_schema.h"
#include "storage/database/pg_connection.h"
#include "storage/photo_paths.h"
#include "storage/store.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace saku {

int initializeDatabase(const QString& connectionString) {
    PgConnection connection(connectionString);
    const PgResult super = connection.exec("SELECT rolsuper FROM pg_roles WHERE rolname = current_user");
    // The row count is tested first because text() throws when the result has no row.
    if (super.rows() == 1 && super.text(0, 0) == "t")
        throw Error(
            QStringLiteral("スーパーユーザーのロールではデータベースを準備しません。データベースを所有する"
                           "一般のロールで接続してください（README「複数のパソコンで使う」）。"));
    return migrateDatabase(connection);
}

int loadFolderIntoDatabase(const QString& folder, const QString& connectionString) {
    Store source;
    source.load(folder);

    // The folder is this computer's folder of the database store too, so the
    // save finds the photo files where the folder keeps them.
    Store target;
    target.useDatabase(connectionString);
    target.loadForStart(folder, {});
    if (!target.data.reports.empty() || !target.data.employees.empty() || !target.data.sites.empty() ||
        !target.data.externalSupports.empty() || !target.data.audit.empty())
        throw Error(QStringLiteral("データベース（%1）にはすでにデータがあります。空のデータベースにだけ取り込めます。")
                        .arg(PgConnection::describe(connectionString)));
    target.data = source.data;
    target.save();
    return int(source.data.reports.size());
}

int dumpDatabase(const QString& connectionString, const QString& localRoot, const QString& folder,
                 QStringList* missing) {
    const QDir dir(folder);
    // Hidden entries count too, so a folder holding just a dot file is refused. A folder that does
    // not exist passes and is created below.
    if (dir.exists() && !dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty())
        throw Error(QStringLiteral("書き出し先のフォルダが空ではありません: %1").arg(folder));
    if (!makePrivateDirectories(folder)) throw Error(QStringLiteral("フォルダを作成できませんでした: %1").arg(folder));

    Store store;
    store.useDatabase(connectionString);
    store.loadForStart(localRoot, {});

    // The data file first: a report without its original stops the dump
    // before anything is written.
    const auto originals = store.originals();
    writeFileAtomically(QDir(folder).filePath(QStringLiteral("data.json")), [&](ByteSink& sink) {
        CanonicalJsonWriter writer(sink);
        store.data.write(writer, originals);
        writer.flush();
    });
    int written = 0;
    // Photos may share a path. QFile::copy does not overwrite, so a second copy of the same path
    // would fail the dump: for a.jpg, a.jpg, b.jpg two files are written.
    QSet<QString> seen;
    for (const Report& r : store.data.reports)
        for (const Work& w : r.works)
            for (const Photo& p : w.photos) {
                if (p.path.isEmpty() || seen.contains(p.path)) continue;
                seen.insert(p.path);
                QString from, to;
                try {
                    from = store.resolveManagedPath(p.path);
                    to = resolveManagedPath(folder, p.path);
                } catch (const Error&) {
                    // A path that either root refuses is skipped without being counted or listed
                    // in `missing`.
                    continue;
                }
                if (!QFileInfo::exists(from)) {
                    if (missing) missing->append(p.path);
                    continue;
                }
                // QFile::copy makes no directories, so the parent comes first. A failure here
                // leaves data.json behind, and the next dump needs an empty folder again.
                if (!makePrivateDirectories(QFileInfo(to).absolutePath()) || !QFile::copy(from, to))
                    throw Error(QStringLiteral("写真ファイルを書き出せませんでした: %1").arg(to));
                ++written;
            }

    return written;
}

}  // namespace saku
