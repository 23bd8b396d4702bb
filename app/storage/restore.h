#pragma once

// Restoring a backup archive or an old-style JSON data file, and putting
// right a restore that was cut off.

#include "core/data_set.h"
#include "core/models.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <string_view>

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

class Store;

// Replaces the store's data set (and the photo directory for an archive)
// with a backup's content after checking all of it; on any failure before
// the swap the data directory stays as it was.
RestoreResult restore(Store& store, const QString& file, const BackupProgress& progress = {});

// Reads the text of a data file that is to be restored, and checks it:
// a JSON object in the data file's form whose reports all have an id.
// Throws Error otherwise.
Data validatedData(std::string_view text);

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
