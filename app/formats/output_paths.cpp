#include "formats/output_paths.h"

#include "core/data_set.h"
#include "platform/error.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <optional>

namespace saku {

namespace {

// The absolute path with every existing part resolved (symbolic links
// followed), the parts that do not exist yet appended as they are.
QString resolved(const QString& path) {
    QString rest;
    QString existing = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    for (;;) {
        const QFileInfo info(existing);
        if (info.exists()) {
            const QString canonical = info.canonicalFilePath();
            return rest.isEmpty() ? canonical : QDir::cleanPath(canonical + QLatin1Char('/') + rest);
        }
        // A dangling symbolic link: where it points is where the bytes go.
        if (info.isSymLink()) {
            const QString target = info.symLinkTarget();
            if (!target.isEmpty() && target != existing) {
                existing = QDir::cleanPath(target);
                continue;
            }
        }
        const qsizetype slash = existing.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0) return QDir::cleanPath(path);
        const QString name = existing.mid(slash + 1);
        rest = rest.isEmpty() ? name : name + QLatin1Char('/') + rest;
        existing = existing.left(slash);
    }
}

// The first piece of `target` below `root`; nullopt when `target` is not
// inside `root`, an empty text when it is `root` itself.
std::optional<QString> firstPieceBelow(const QString& root, const QString& target) {
    if (target == root) return QString();
    const QString inside = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    if (!target.startsWith(inside)) return std::nullopt;
    return target.mid(inside.size()).section(QLatin1Char('/'), 0, 0);
}

bool isManagedName(const QString& piece) {
    return piece == QLatin1String("photos") || piece == QLatin1String("backups") ||
           piece.startsWith(QLatin1String("photos.")) || piece.startsWith(QLatin1String("data.json")) ||
           piece.startsWith(QLatin1String(".restore-stage-")) || piece == QLatin1String(kDataLockFileName) ||
           // Where the data is kept (the database server), and this
           // computer's last backup on a shared database.
           piece.startsWith(QLatin1String("database.json")) || piece.startsWith(QLatin1String("last-backup.txt"));
}

[[noreturn]] void refuse(const QString& path) {
    throw Error(
        QStringLiteral("データフォルダの管理ファイル（データファイル・写真・バックアップ・設定）には出力できません。"
                       "別の保存先を選んでください: %1")
            .arg(path));
}

void check(const DataSet& store, const QString& path) {
    if (store.root().isEmpty()) return;
    const QString root = resolved(store.root());
    const QString target = resolved(path);
    const std::optional<QString> piece = firstPieceBelow(root, target);
    if (!piece) return;
    if (piece->isEmpty() || isManagedName(*piece)) refuse(path);
}

}  // namespace

void checkOutputPath(const DataSet& store, const QString& path) {
    check(store, path);
    // The file is written under a temporary name next to it first.
    check(store, path + QStringLiteral(".tmp"));
}

void checkOutputFolder(const DataSet& store, const QString& folder) { check(store, folder); }

}  // namespace saku
