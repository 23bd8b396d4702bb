/*
 * Runs the commands that write a backup, list the restorable files and restore one of them. Each
 * handler checks its arguments before it opens the store, so a malformed call ends with 2 without
 * touching the data. A restore that names no existing file ends with 1, and completed work ends
 * with 0. The table at the end ties each command word to its usage text, its options and its
 * handler.
 */
#include "cli.h"
#include "storage/backup.h"
#include "storage/restore.h"

#include <QFileInfo>

namespace saku::cli {

namespace {

// Writes a backup archive and prints its path.
int backupCommand(const Invocation& inv) {
    if (!inv.positional.isEmpty()) {
        err(QStringLiteral("backup は引数を取りません"));
        return 2;
    }
    auto store = openStore(inv);
    const QString prefix = inv.value(QStringLiteral("prefix"), QStringLiteral("backup"));
    out(saku::backup(*store, prefix));
    return 0;
}

// Lists the restorable files, newest first.
int backupsCommand(const Invocation& inv) {
    if (!inv.positional.isEmpty()) {
        err(QStringLiteral("backups は引数を取りません"));
        return 2;
    }
    auto store = openStore(inv);
    for (const QString& file : availableBackups(*store)) out(file);
    return 0;
}

// Restores an archive or an old-style JSON data file.
int restoreCommand(const Invocation& inv) {
    if (inv.positional.size() != 1) {
        err(QStringLiteral("restore には復元するファイルを1つ指定してください"));
        return 2;
    }
    // Made absolute once, so the check, the error message and the restore all use the same full
    // path.
    const QString file = QFileInfo(inv.positional.first()).absoluteFilePath();
    if (!QFileInfo(file).isFile()) {
        err(QStringLiteral("ファイルが見つかりません: %1").arg(file));
        return 1;
    }
    auto store = openStore(inv);
    const RestoreResult result = saku::restore(*store, file);
    // A warning takes the place of the success line, and the exit code is still 0.
    out(result.warning().value_or(QStringLiteral("復元しました")));
    return 0;
}

}  // namespace

std::vector<Command> backupCommands() {
    return {
        {QStringLiteral("backup"),
         QStringLiteral("backup [--data-dir DIR] [--prefix P]"),
         {QStringLiteral("prefix")},
         {},
         backupCommand},
        {QStringLiteral("backups"), QStringLiteral("backups [--data-dir DIR]"), {}, {}, backupsCommand},
        {QStringLiteral("restore"), QStringLiteral("restore [--data-dir DIR] FILE"), {}, {}, restoreCommand},
    };
}

}  // namespace saku::cli
