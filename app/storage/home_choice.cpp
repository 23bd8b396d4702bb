/*
 * Reads, writes and tries out the connection string that decides between a data folder's own data
 * file and a database server. In lookups an empty string stands for the folder itself, and a
 * missing choice file gives the same result. Storing a non-empty string and testing one both start
 * with PgConnection's check; reading a stored string back does not repeat it.
 */
#include "storage/home_choice.h"

#include "formats/json.h"
#include "platform/file_io.h"
#include "storage/database/database_schema.h"
#include "storage/database/pg_connection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace saku {

namespace {

QString choiceFile(const QString& root) { return QDir(root).filePath(QString::fromLatin1(kDatabaseChoiceFile)); }

}  // namespace

QString storedDatabaseChoice(const QString& root) {
    const QString path = choiceFile(root);
    if (!QFileInfo::exists(path)) return QString();
    try {
        const Json choice = parseJsonFile(path);
        const Json* connection = choice.isObject() ? choice.find("connection") : nullptr;
        // The empty Error only leads to the catch below, which replaces it with a message naming
        // the file.
        if (!connection || !connection->isString()) throw Error(QString());
        return connection->toQString().trimmed();
    } catch (const Error&) {
        throw Error(QStringLiteral("データの保存先の設定を読み込めませんでした: %1").arg(path));
    }
}

void storeDatabaseChoice(const QString& root, const QString& connectionString) {
    const QString connection = connectionString.trimmed();
    const QString path = choiceFile(root);
    if (connection.isEmpty()) {
        // Going back to the folder's own data means having no choice file, so one that is already
        // absent counts as done.
        if (QFileInfo::exists(path) && !QFile::remove(path))
            throw Error(QStringLiteral("データの保存先の設定を変更できませんでした: %1").arg(path));
        return;
    }
    // Checked before the disk is touched, so a refused string leaves the earlier choice in place.
    PgConnection::checkConnectionString(connection);
    if (!makePrivateDirectories(root)) throw Error(QStringLiteral("フォルダを作成できませんでした: %1").arg(root));
    JsonObject object;
    object.emplace_back("connection", Json(connection.toStdString()));
    const std::string text = toCanonicalJson(Json(std::move(object))) + "\n";
    writeFileAtomically(path, [&](ByteSink& sink) { sink.write(text.data(), text.size()); });
}

QString chosenDatabase(const QString& root) {
    const QString fromEnvironment = qEnvironmentVariable("SAKU_MANAGER_DATABASE_URL").trimmed();
    // A set variable wins without the file being read, so a damaged choice file raises no error
    // then; a blank one counts as unset.
    if (!fromEnvironment.isEmpty()) return fromEnvironment;
    return storedDatabaseChoice(root);
}

QString testDatabaseConnection(const QString& connectionString) {
    PgConnection::checkConnectionString(connectionString);
    PgConnection connection(connectionString);
    const PgResult version = connection.exec(
        "SELECT CASE WHEN to_regclass('saku_schema') IS NULL THEN -1 ELSE (SELECT version FROM saku_schema) END");
    const int schema = int(version.number(0, 0));
    if (schema < 0)
        return QStringLiteral("%1 に接続できました。まだ準備されていません（saku-cli db init で準備します）。")
            .arg(connection.serverName());
    // Only a newer schema is refused: if this program knows version 3, a server at 4 throws, while
    // 3 or 2 goes on to the count.
    if (schema > knownSchemaVersion())
        throw Error(QStringLiteral("%1 は新しい版のプログラムのデータ形式（%2）です。プログラムを更新してください。")
                        .arg(connection.serverName())
                        .arg(schema));
    const PgResult reports = connection.exec("SELECT count(*) FROM saku_records WHERE kind = 'report' AND NOT deleted");
    return QStringLiteral("%1 に接続できました（日報 %2件）。").arg(connection.serverName()).arg(reports.number(0, 0));
}

}  // namespace saku
