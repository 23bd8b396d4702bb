/*
 * Prepares a database, loads a data folder into it or dumps it back into a folder, chosen by the
 * first argument of one command. Each action first gets a checked connection string from the same
 * helper and then hands the work to the storage functions. A missing connection string is thrown
 * as an Error, whereas a wrong action or argument count prints the usage hint and returns 2.
 */
#include "cli.h"
#include "storage/database/database_schema.h"
#include "storage/database/database_transfer.h"
#include "storage/database/pg_connection.h"

namespace saku::cli {

namespace {

// The server the command works on; there must be one.
QString serverOf(const Invocation& inv) {
    const QString url = databaseOf(inv);
    if (url.isEmpty())
        throw Error(QStringLiteral(
            "データベースの接続先を --database か環境変数 SAKU_MANAGER_DATABASE_URL で指定してください"));
    PgConnection::checkConnectionString(url);
    return url;
}

int db(const Invocation& inv) {
    // Without arguments value(0) gives an empty string, so the call falls through to the usage
    // hint. The size tests below do the same for surplus arguments such as "db init x".
    const QString action = inv.positional.value(0);
    if (action == QStringLiteral("init") && inv.positional.size() == 1) {
        const QString url = serverOf(inv);
        const int before = initializeDatabase(url);
        // The result of initializeDatabase is compared with the format this program knows: equal
        // numbers report that the database was ready. With 1 returned and 3 known, the other
        // message shows 1 → 3.
        if (before == knownSchemaVersion())
            out(QStringLiteral("データベース（%1）はすでに準備できています（データ形式 %2）。")
                    .arg(PgConnection::describe(url))
                    .arg(before));
        else
            out(QStringLiteral("データベース（%1）を準備しました（データ形式 %2 → %3）。")
                    .arg(PgConnection::describe(url))
                    .arg(before)
                    .arg(knownSchemaVersion()));
        return 0;
    }
    if (action == QStringLiteral("load") && inv.positional.size() == 2) {
        const QString url = serverOf(inv);
        const int reports = loadFolderIntoDatabase(inv.positional.at(1), url);
        out(QStringLiteral("データフォルダをデータベース（%1）に取り込みました（日報 %2件）。")
                .arg(PgConnection::describe(url))
                .arg(reports));
        return 0;
    }
    if (action == QStringLiteral("dump") && inv.positional.size() == 2) {
        const QString url = serverOf(inv);
        QStringList missing;
        // Photos collected in missing are reported one by one, but the dump still counts as done
        // and returns 0.
        const int photos = dumpDatabase(url, dataDirectoryOf(inv), inv.positional.at(1), &missing);
        for (const QString& path : missing) err(QStringLiteral("写真がデータベースにありません: %1").arg(path));
        out(QStringLiteral("データベースの内容をデータフォルダに書き出しました: %1（写真 %2枚）")
                .arg(inv.positional.at(1))
                .arg(photos));
        return 0;
    }
    err(QStringLiteral("db には init、load DIR、dump DIR のどれかを指定してください"));
    return 2;
}

}  // namespace

std::vector<Command> databaseCommands() {
    return {
        {QStringLiteral("db"),
         QStringLiteral("db init | db load DIR | db dump DIR  --database "
                        "URL（データベースの準備、データフォルダの取り込み、書き出し）"),
         {},
         {},
         db},
    };
}

}  // namespace saku::cli
