#pragma once

// Backup archives: writing one from the store, listing them, and the types
// and helpers around them.

#include "core/data_set.h"
#include "core/models.h"
#include "formats/json.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace saku {

// File names of a backup archive.
inline constexpr const char* kBackupSuffix = ".saku-manager-backup";
inline constexpr const char* kBackupFormat = "TarvoSakuManagerBackup";

// Prefixes of the archive names. Regular backups (automatic and on request)
// share one, and only those count against the seven that are kept; the
// safety backups before a restore, a deletion or a merge have their own.
inline constexpr const char* kRegularBackupPrefix = "backup";
inline constexpr const char* kBeforeRestorePrefix = "before-restore";
// (kBeforeDeletePrefix and kBeforeMergePrefix are with the data set.)

// Whether a regular backup was made by the daily run or on request; the
// archive's manifest remembers it.
enum class BackupTrigger { onRequest, automatic };

// What made a restorable file in the backup directory.
enum class BackupOrigin { automatic, manual, beforeRestore, beforeDelete, beforeMerge, photoMigration, unknown };

class Store;

// Writes `backups`/prefix-<milliseconds>.saku-manager-backup with the data
// set, its photos and a manifest, keeps seven "backup-" archives, logs,
// sets lastBackupAt and saves. Returns the written file. The archive is
// written under a temporary name and appears under its own name only when
// complete and on the disk. The manifest says whether a regular backup was
// automatic.
QString backup(Store& store, const QString& prefix = QLatin1String(kRegularBackupPrefix),
               const BackupProgress& progress = {}, BackupTrigger trigger = BackupTrigger::onRequest);
// Restorable files in the store's backup directory, newest first (by name,
// descending).
QStringList availableBackups(const Store& store);

// The origin as the backup list names it ("自動", "手動", …).
QString backupOriginText(BackupOrigin origin);

struct BackupListEntry {
    QString path;
    int64_t millis = 0;  // from the name, or the file's modification time
    BackupOrigin origin = BackupOrigin::unknown;
};

// The restorable files (see availableBackups) newest first by the
// time in their names (the file's modification time for a name without
// one), each with what made it. An archive whose manifest cannot be read is
// listed with an unknown origin.
std::vector<BackupListEntry> backupList(const QStringList& files);

// A report's original object without device-local paths (see
// isDeviceLocalPath); photo paths of the report's known photos become their
// managed path. What a backup holds for the report.
Json sanitizedOriginal(const Report& report);
// The same for the report's original as given (see Store::originals).
Json sanitizedOriginal(const Report& report, const JsonText& original);

}  // namespace saku
