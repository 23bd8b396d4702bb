#pragma once

// Types and helpers of backup archives (the operations backup and
// availableBackups are members of Store, defined with these).

#include "models.h"

#include <QString>
#include <functional>

namespace saku {

// Called as photos are written or checked, with what is being done
// ("バックアップ中", "バックアップを検証中", …), the photos done and the photo
// total. The screen keeps the window painting from here.
using BackupProgress = std::function<void(const QString& stage, int done, int total)>;

// File names of a backup archive.
inline constexpr const char* kBackupSuffix = ".saku-manager-backup";
inline constexpr const char* kBackupFormat = "TarvoSakuManagerBackup";

// A report's original object without device-local paths (see
// isDeviceLocalPath); photo paths of the report's known photos become their
// managed path. What a backup holds for the report.
Json sanitizedOriginal(const Report& report);

}  // namespace saku
