#pragma once

// Types and helpers of backup archives (the operations backup and
// availableBackups are members of Store, defined with these).

#include "models.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace saku {

// Called as photos are written or checked, with what is being done
// ("バックアップ中", "バックアップを検証中", …), the photos done and the photo
// total. The screen keeps the window painting from here.
using BackupProgress = std::function<void(const QString& stage, int done, int total)>;

// File names of a backup archive.
inline constexpr const char* kBackupSuffix = ".saku-manager-backup";
inline constexpr const char* kBackupFormat = "TarvoSakuManagerBackup";

// Prefixes of the archive names. Regular backups (automatic and on request)
// share one, and only those count against the seven that are kept; the
// safety backups before a restore, a deletion or a merge have their own.
inline constexpr const char* kRegularBackupPrefix = "backup";
inline constexpr const char* kBeforeRestorePrefix = "before-restore";
inline constexpr const char* kBeforeDeletePrefix = "before-delete";
inline constexpr const char* kBeforeMergePrefix = "before-merge";

// Whether a regular backup was made by the daily run or on request; the
// archive's manifest remembers it.
enum class BackupTrigger { onRequest, automatic };

// What made a restorable file in the backup directory.
enum class BackupOrigin { automatic, manual, beforeRestore, beforeDelete, beforeMerge, photoMigration, unknown };

// The origin as the backup list names it ("自動", "手動", …).
QString backupOriginText(BackupOrigin origin);

struct BackupListEntry {
    QString path;
    int64_t millis = 0;  // from the name, or the file's modification time
    BackupOrigin origin = BackupOrigin::unknown;
};

// The restorable files (see Store::availableBackups) newest first by the
// time in their names (the file's modification time for a name without
// one), each with what made it. An archive whose manifest cannot be read is
// listed with an unknown origin.
std::vector<BackupListEntry> backupList(const QStringList& files);

// A report's original object without device-local paths (see
// isDeviceLocalPath); photo paths of the report's known photos become their
// managed path. What a backup holds for the report.
Json sanitizedOriginal(const Report& report);

}  // namespace saku
