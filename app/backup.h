#pragma once

// Types and helpers of backup archives and restores (the operations
// themselves are members of Store).

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace saku {

// What a finished restore reports.
struct RestoreResult {
    // The restore came from an old-style JSON data file without photo files.
    bool legacyJson = false;
    // Photo paths that the archive did not provide.
    QStringList missingPhotos;

    // The text shown after the restore; none when everything came back.
    std::optional<QString> warning() const;
};

// Called as photos are written or checked, with what is being done
// ("バックアップ中", "バックアップを検証中", …), the photos done and the photo
// total. The screen keeps the window painting from here.
using BackupProgress = std::function<void(const QString& stage, int done, int total)>;

// File names of a backup archive.
inline constexpr const char* kBackupSuffix = ".saku-manager-backup";
inline constexpr const char* kBackupFormat = "TarvoSakuManagerBackup";

// Lower-case hexadecimal SHA-256 of a file's bytes, read in pieces. Throws
// Error when the file cannot be read.
QByteArray sha256OfFile(const QString& path);

// Run by the store's load before the data file is read. A restore that was
// cut off while swapping (no data file, the previous one set aside) is
// undone: the previous data file and photo folder are put back under their
// names. Leftovers that only take space are removed: staging folders, the
// new data file of a restore that never swapped, a data file that a save
// did not finish, unfinished backup archives. Returns what was undone for
// the operation history, empty when nothing was. Throws Error when a rename
// fails (nothing is lost then; the names stay as they are).
QString recoverInterruptedRestore(const QString& root);

// Test hook: called with the step name before each rename and delete of a
// restore's swap ("rename-data-aside", "rename-photos-aside",
// "rename-photos-in", "rename-data-in"); throwing from it simulates a failure
// of that step.
void setRestoreFaultHook(std::function<void(const char* step)> hook);

}  // namespace saku
